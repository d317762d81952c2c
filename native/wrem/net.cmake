# The core's network: Tor is a child process; relays speak NIP-01 over
# WebSocket (libwebsockets) with BIP-340 signatures (libsecp256k1); web requests
# over Tor use TLS from OpenSSL.
pkg_check_modules(WREM_LWS REQUIRED IMPORTED_TARGET libwebsockets)
pkg_check_modules(WREM_SECP REQUIRED IMPORTED_TARGET libsecp256k1)
target_link_libraries(wrem PRIVATE PkgConfig::WREM_LWS PkgConfig::WREM_SECP OpenSSL::SSL)
