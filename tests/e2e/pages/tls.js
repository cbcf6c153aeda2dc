// Only ever seen if the engine took the test's self-signed certificate: a page of one colour
// that tells the test it loaded.
document.body.style.background = '#ff00ff';
report('loaded', location.href);
