"""The forwarders a user would pick instead of Quillor: socat made to go through the SOCKS5 server."""
import os

from . import netutil


def _socat(listen_port, server_port):
    # The default backlog of 5 loses most of a burst; a user comparing would raise it too.
    return ["socat", f"TCP-LISTEN:{listen_port},bind={netutil.LOOPBACK},fork,reuseaddr,backlog=1024",
            f"TCP:{netutil.LOOPBACK}:{server_port}"]


def start_proxychains(group, workdir, listen_port, server_port, proxy_port):
    conf = os.path.join(workdir, "proxychains.conf")
    with open(conf, "w") as f:
        # No proxy_dns: the target is a numeric address, and no name is ever looked up.
        f.write(f"strict_chain\ntcp_read_time_out 15000\ntcp_connect_time_out 8000\n"
                f"[ProxyList]\nsocks5 {netutil.LOOPBACK} {proxy_port}\n")
    argv = ["proxychains4", "-q", "-f", conf] + _socat(listen_port, server_port)
    proc = group.start("socat-proxychains", argv)
    netutil.wait_listening(listen_port, 15, "socat under proxychains4", alive=lambda: proc.poll() is None)
    return proc


def start_socksify(group, workdir, listen_port, server_port, proxy_port):
    conf = os.path.join(workdir, "socksify.conf")
    with open(conf, "w") as f:
        # The listening socket's bind must stay local, or the library pretends to bind elsewhere;
        # every connect to loopback goes through the proxy, which is what is being compared.
        f.write(f"""errorlog: {os.path.join(workdir, "socksify-errors.log")}
route {{
    from: 0.0.0.0/0 to: 0.0.0.0/0 via: direct
    command: bind
}}
route {{
    from: 0.0.0.0/0 to: 127.0.0.0/8 via: {netutil.LOOPBACK} port = {proxy_port}
    proxyprotocol: socks_v5
    method: none
    command: connect
}}
""")
    env = dict(os.environ, SOCKS_CONF=conf, SOCKS_AUTOADD_LANROUTES="no")
    proc = group.start("socat-socksify", ["socksify"] + _socat(listen_port, server_port), env=env)
    netutil.wait_listening(listen_port, 15, "socat under socksify", alive=lambda: proc.poll() is None)
    return proc
