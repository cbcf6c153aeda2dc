// The front-end page sends the web view to a page on another loopback host.
location.href = 'http://127.0.0.2:' + location.port + '/remote';
