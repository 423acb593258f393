"""The simulated camera's services, one module each, and the HTTP server that carries them."""
