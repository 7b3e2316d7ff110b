"""Side-by-side benchmark of Quillor.exe and other SOCKS5 port forwarders, all on loopback."""
