// The front-end page sends the web view to the address the test put into the page.
location.href = window.__E2E_GO_TO__;
