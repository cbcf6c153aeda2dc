// Keeps a library with no sources of its own on this platform valid.
