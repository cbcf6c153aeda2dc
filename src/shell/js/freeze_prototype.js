// Nothing on the page may add to or change what every object inherits.
Object.freeze(Object.prototype);
