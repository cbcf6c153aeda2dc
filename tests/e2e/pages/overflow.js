// Calls the variant's "overflow" command by the message road (the test serves this page with a
// policy that blocks the protocol), once the engine is running.
const internals = window.__TWINE_INTERNALS__;
report('calling', true).then(() => internals.invoke('overflow'));
