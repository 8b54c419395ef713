# Hostile servers on 127.0.0.1 for the bounded probe (hostile.sh). One kind
# per process; each prints its port on its first line and serves until its
# standard input closes or 10 minutes have passed.
#
#   http             pages under /stream/ (an endless chunked page),
#                    /big/ (a 30 MB page), /href/ (a 50 MB href) and
#                    /self/ (a page that links ".//index.html")
#   ftp-wide ROOT    pyftpdlib over ROOT (the caller makes the tree)
#   ftp-list MB      pyftpdlib whose top folder lists MB megabytes of files
import http.server
import logging
import os
import socketserver
import sys
import threading

MB = 1024 * 1024
LINE = b'<p>Some text of the page <a href="/big/x.html">a link</a> and <b>more</b> words.</p>\n'


def watch():
    try:
        sys.stdin.read()
    finally:
        os._exit(0)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes: without this each answer waits
    # for the client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def send_page(self, body, length=None):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(length if length is not None else len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        try:
            if path.startswith("/stream/"):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                chunk = LINE * 800
                piece = b"%x\r\n%s\r\n" % (len(chunk), chunk)
                # Endless: the client has to end it.
                while True:
                    self.wfile.write(piece)
            elif path == "/big/index.html":
                body = b"<html><head><title>big</title></head><body>\n"
                body += LINE * (30 * MB // len(LINE)) + b"</body></html>\n"
                self.send_page(body)
            elif path == "/href/index.html":
                body = b'<html><body><a href="/href/' + b"a" * (50 * MB) + b'.html">long</a></body></html>'
                self.send_page(body)
            elif path.startswith("/self/") and path.endswith("index.html"):
                self.send_page(b'<html><body><a href=".//index.html">again</a></body></html>')
            else:
                self.send_page(b"<html><body>small</body></html>")
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve_ftp(root, listing_mb=0):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    class HugeFS(AbstractedFS):
        # The top folder lists listing_mb MB of files that are not there.
        def format_list(self, basedir, listing, ignore_err=True):
            if os.path.realpath(basedir) != os.path.realpath(root):
                yield from super().format_list(basedir, listing, ignore_err)
                return
            sent = 0
            i = 0
            while sent < listing_mb * MB:
                line = "-rw-r--r--   1 owner group       42 Jan 02  2020 f%08d.html\r\n" % i
                i += 1
                sent += len(line)
                yield line.encode()

    logging.basicConfig(level=logging.ERROR)
    logging.getLogger("pyftpdlib").setLevel(logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user("u", "p", root, perm="elr")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    if listing_mb:
        Handler.abstracted_fs = HugeFS
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever(timeout=0.2, handle_exit=False)


def main():
    threading.Thread(target=watch, daemon=True).start()
    threading.Timer(600, lambda: os._exit(0)).start()
    kind = sys.argv[1]
    if kind == "http":
        server = Server(("127.0.0.1", 0), Handler)
        print(server.server_address[1], flush=True)
        server.serve_forever()
    elif kind == "ftp-wide":
        serve_ftp(sys.argv[2])
    elif kind == "ftp-list":
        root = sys.argv[3]
        serve_ftp(root, int(sys.argv[2]))
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
