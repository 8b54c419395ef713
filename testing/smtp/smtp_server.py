# A local SMTP server for tests (aiosmtpd). Listens on 127.0.0.1 at an
# ephemeral port, prints "PORT <n>" on stdout, and appends one JSON line per
# event to the journal file given as the first argument:
#   {"event": "mail", "from": ..., "to": [...], "data": "..."}
#   {"event": "quit"}
# A sender or recipient containing "refuse" is answered 550. The server stops when its
# standard input closes or after 60 seconds, whichever comes first.
import asyncio
import json
import sys
import threading

from aiosmtpd.smtp import SMTP

journal = sys.argv[1]


def note(record):
    with open(journal, "a", encoding="utf-8") as f:
        f.write(json.dumps(record) + "\n")


class Handler:
    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if "refuse" in address:
            return "550 5.7.1 Sender refused"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if "refuse" in address:
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        note({"event": "mail", "from": envelope.mail_from, "to": envelope.rcpt_tos,
              "data": envelope.original_content.decode("utf-8", "replace")})
        return "250 Message accepted"


class JournalSMTP(SMTP):
    async def smtp_QUIT(self, arg):
        note({"event": "quit"})
        return await super().smtp_QUIT(arg)


async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: JournalSMTP(Handler(), decode_data=False), "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    stopped = asyncio.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), loop.call_soon_threadsafe(stopped.set)), daemon=True).start()
    try:
        await asyncio.wait_for(stopped.wait(), 60)
    except asyncio.TimeoutError:
        pass
    server.close()


asyncio.run(main())
