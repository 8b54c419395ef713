# A pyftpdlib server on 127.0.0.1 for tests and benchmarks.
# Arguments: root folder, user, password and, optionally, the seconds after
# which an idle control connection is closed (0: pyftpdlib's own; each such
# close prints "idle closed") and the bytes
# a second a download is sent at most (0: no limit). Prints the port on its first line,
# serves until its standard input closes (the parent ended or let it go) or
# 10 minutes have passed, then exits.
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

root, user, password = sys.argv[1:4]
idle_timeout = int(sys.argv[4]) if len(sys.argv) > 4 else 0
send_limit = int(sys.argv[5]) if len(sys.argv) > 5 else 0
logging.basicConfig(level=logging.ERROR)
logging.getLogger("pyftpdlib").setLevel(logging.ERROR)

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
authorizer.add_anonymous(root)


class Handler(FTPHandler):
    # A control connection closed for being idle is told on standard output
    # ("idle closed"), so that a test waits for the close itself.
    _idle_closed = False

    def handle_timeout(self):
        self._idle_closed = True
        super().handle_timeout()

    def on_disconnect(self):
        if self._idle_closed:
            print("idle closed", flush=True)


Handler.authorizer = authorizer
Handler.banner = "zembra test server ready."
# Refused log-ons answer at once (tests try wrong passwords on purpose).
Handler.auth_failed_timeout = 0
Handler.permit_foreign_addresses = False
if idle_timeout > 0:
    Handler.timeout = idle_timeout
if send_limit > 0:
    class Throttled(ThrottledDTPHandler):
        write_limit = send_limit

    Handler.dtp_handler = Throttled

server = FTPServer(("127.0.0.1", 0), Handler)
server.max_cons = 512
print(server.socket.getsockname()[1], flush=True)


def watch():
    try:
        sys.stdin.read()
    finally:
        os._exit(0)


threading.Thread(target=watch, daemon=True).start()
threading.Timer(600, lambda: os._exit(0)).start()
server.serve_forever(timeout=0.2, handle_exit=False)
