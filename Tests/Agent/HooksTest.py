"""Stories of hooks with the programs themselves: real processes and an HTTP server of the test's own."""

import base64
import http.server
import json
import os
import signal
import sys
import threading
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agentrig import PATIENCE, Agent  # noqa: E402

ODD = "e;$(id>p)'\"`x"
CONFIGURATION = """\
version: 1
switch: simulated
settle: 1s
profiles: {fast: {threshold: 100kbps, load-interval: 10s, shutdown: true}}
default-profile: fast
groups: {uplinks: {interfaces: [et1]}, odd: {interfaces: [%s]}}
units: {u1: {groups: [uplinks]}, u.2_-x: {groups: [odd]}}
simulated: {clock: %s, ports: {et1: {}, %s: {}}}
hooks:
%s
"""


class Server:
    """Remembers what is posted to it; `answer` is called with the handler to answer it."""

    def __init__(self, answer):
        self.told = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):  # noqa: N802
                body = self.rfile.read(int(self.headers["Content-Length"]))
                server.told.append((self.path, dict(self.headers), body))
                answer(self)

            def log_message(self, *_):
                pass

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.http.daemon_threads = True
        self.port = self.http.server_address[1]
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def url(self, path="/"):
        return f"http://127.0.0.1:{self.port}{path}"

    def close(self):
        self.http.shutdown()
        self.http.server_close()


def answers(status, body=b""):
    def answer(handler):
        handler.send_response(status)
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)
    return answer


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as file:
            return file.read().rpartition(")")[2].split()[0] not in "ZX"
    except OSError:
        return False


class Hooks(unittest.TestCase):
    def begin(self, hooks, clock="virtual"):
        """`hooks`: lines of the configuration, by name; {folder} is the agent's folder."""
        self.agent = Agent("")
        self.addCleanup(self.agent.close)
        self.clock = clock
        self.hooksAre(hooks)
        self.agent.start()

    def hooksAre(self, hooks):
        lines = "\n".join(f"  {name}: {what}" for name, what in hooks.items()) or "  {}"
        odd = json.dumps(ODD)
        self.agent.configure(CONFIGURATION % (odd, self.clock, odd, lines))

    def server(self, answer):
        server = Server(answer)
        self.addCleanup(server.close)
        return server

    def program(self, name, text):
        """A program of shell lines in the folder $here that keeps its input in $here/NAME.told, a line a call."""
        path = self.agent.path(name)
        with open(path, "w", encoding="utf-8") as file:
            file.write(f'#!/bin/bash\nhere={self.agent.folder}\ncat >> "$here/{name}.told"\n{text}\n')
        os.chmod(path, 0o755)
        return path

    def told(self, name):
        try:
            with open(self.agent.path(name + ".told"), encoding="utf-8") as file:
                return [json.loads(line) for line in file]
        except OSError:
            return []

    def content(self, name):
        try:
            with open(self.agent.path(name), encoding="utf-8", errors="surrogateescape") as file:
                return file.read()
        except OSError:
            return ""

    def hook(self, name):
        return next(each for each in self.agent.get("/api/v1/agent").json["hooks"] if each["name"] == name)

    def ran(self, name, runs=1):
        self.agent.until(lambda: self.hook(name)["runs"] == str(runs))
        return self.hook(name)

    def enter(self, unit="u1"):
        self.agent.done(f"/api/v1/units/{unit}/enter", reason='swap; $(touch /nowhere) "now" \u00e4\n')

    def problems(self):
        return [each["text"] for each in self.agent.get("/api/v1/agent").json["problems"] if each["what"] == "hook"]

    def later(self, hooks):
        """The hooks are configured once their programs can be written."""
        self.hooksAre(hooks)
        self.agent.done("/api/v1/reload")

    def test_tellsAProgramWhatHappensWithoutAShell(self):
        self.begin({})
        page = self.program("page", 'printf "%s\\n" "$@" > "$here/words"; env -0 > "$here/env"; printf "%s" "$PWD" > "$here/at"')
        # The agent's time passes faster than the program runs.
        self.later({"page": f"{{at: [drained], command: [{page}, 'a  b', '$(id>p);*', ''], time-limit: 5m}}"})
        self.enter("u.2_-x")
        self.agent.advance(40)
        self.ran("page")
        event = self.told("page")[0]
        self.assertEqual((event["hook"], event["moment"], event["rerun"]), ("page", "drained", False))
        self.assertEqual((event["subject"], event["units"], event["state"]), (ODD, ["u.2_-x"], "under-maint"))
        self.assertEqual(self.content("words"), "a  b\n$(id>p);*\n\n")
        environment = dict(each.split("=", 1) for each in self.content("env").split("\0") if each)
        self.assertEqual(environment["MAINTD_INTERFACE"], ODD)
        self.assertEqual(environment["MAINTD_UNITS"], "u.2_-x")
        self.assertEqual(environment["MAINTD_EVENT"], str(event["sequence"]))
        self.assertEqual(self.content("at"), "/")
        self.assertFalse(os.path.exists("/p") or os.path.exists(self.agent.path("p")))
        self.assertEqual(self.problems(), [])

    def test_tellsTheReasonAsItWasGiven(self):
        self.begin({})
        page = self.program("page", "")
        self.later({"page": f"{{at: [enter], command: {page}}}"})
        self.enter()
        self.ran("page")
        self.assertEqual(self.told("page")[0]["reason"], 'swap; $(touch /nowhere) "now" \u00e4\n')

    def test_endsAProgramThatHangsWithAllThatItHasStarted(self):
        self.begin({})
        hang = self.program("hang", 'trap "" TERM INT HUP; sleep 1000 & '
                                    '(set -m; sleep 1002 & echo $! > "$here/other"); echo $$ $! > "$here/pids"; wait; sleep 1000')
        quick = self.program("quick", "")
        self.later({"hang": f"{{at: [enter, exit], command: {hang}, time-limit: 3s}}",
                    "quick": f"{{at: [enter, exit], command: {quick}}}"})
        self.enter()
        self.agent.until(lambda: self.content("pids").endswith("\n"))
        pids = [int(each) for each in (self.content("pids") + self.content("other")).split()]
        self.assertTrue(all(alive(pid) for pid in pids), pids)
        self.agent.done("/api/v1/units/u1/exit")
        self.agent.advance(1)
        self.ran("quick", 2)
        self.assertEqual(self.hook("hang")["waiting"], 1)
        self.agent.until(lambda: self.agent.unit("u1")["state"] == "normal")
        self.agent.advance(4)
        hang = self.ran("hang")
        self.assertEqual((hang["failures"], hang["failure"]), ("1", "ran into its time limit of 3 s"))
        self.agent.until(lambda: not any(alive(pid) for pid in pids))
        self.assertEqual(self.problems(), ["hook hang failed: ran into its time limit of 3 s"])

    def test_saysWhyAProgramHasFailed(self):
        self.begin({})
        fail = self.program("fail", "echo starting; echo 'no such pager' >&2; exit 7")
        self.later({"fail": f"{{at: [enter], command: {fail}}}", "none": "{at: [enter], command: /nowhere/page}"})
        self.enter()
        self.assertEqual(self.ran("fail")["failure"], "ended with 7: no such pager")
        self.assertEqual(self.ran("none")["failure"], "ended with 127: cannot be run: No such file or directory")
        self.assertIn("hook fail: says: starting", self.agent.log())
        def failed():
            events = self.agent.get("/api/v1/events/recent?limit=4096").json["events"]
            return {each["hook"]: each for each in events if each["what"] == "hook-failed"}
        self.agent.until(lambda: len(failed()) == 2)
        self.assertEqual(failed()["fail"]["error"], "ended with 7: no such pager")
        self.assertIn('maint_hook_failures_total{hook="fail"} 1\n', self.agent.get("/metrics").text)
        self.assertEqual(self.agent.unit("u1")["state"], "entering")

    def test_endsAProgramThatWritesWithoutEnd(self):
        self.begin({})
        flood = self.program("flood", "exec yes")
        self.later({"flood": f"{{at: [enter], command: {flood}, time-limit: 1h}}"})
        self.enter()
        self.assertEqual(self.ran("flood")["failure"], "has written more than 1 MiB")
        self.assertLess(self.agent.log().count("hook flood: says"), 110)

    def test_postsToAServer(self):
        server = self.server(answers(204))
        url = f"http://ann:secret@127.0.0.1:{server.port}/in?a=b"
        self.begin({"desk": f'{{at: [enter], url: "{url}"}}'})
        self.enter()
        self.assertIsNone(self.ran("desk")["failure"])
        (path, headers, body), = server.told
        self.assertEqual(path, "/in?a=b")
        self.assertEqual(headers["Content-Type"], "application/json")
        self.assertTrue(headers["User-Agent"].startswith("maintd/"))
        self.assertTrue(headers["Authorization"].startswith("Basic "))
        self.assertEqual(body.count(b"\n"), 1)
        event = json.loads(body)
        self.assertEqual((event["moment"], event["subject"], event["hook"]), ("enter", "u1", "desk"))
        self.hooksAre({"desk": f'{{at: [enter], url: "{url}c"}}'})
        self.assertEqual(self.agent.done("/api/v1/reload")["changes"], ['hook "desk" edited: another url'])
        self.assertNotIn("secret", self.agent.log())
        self.assertNotIn("secret", self.agent.get("/api/v1/events/recent?limit=4096").text)

    def test_postsWithAPasswordThatHoldsWhatEndsIt(self):
        server = self.server(answers(204))
        self.begin({"desk": f'{{at: [enter], url: "http://ann:se@cr@et@127.0.0.1:{server.port}/in?to=a@b"}}'})
        self.enter()
        self.assertIsNone(self.ran("desk")["failure"])
        (path, headers, _), = server.told
        self.assertEqual(path, "/in?to=a@b")
        self.assertEqual(base64.b64decode(headers["Authorization"].split()[1]), b"ann:se@cr@et")

    def test_saysWhatAServerAnswersOrWhyItDoesNot(self):
        angry = self.server(answers(500, b"the desk is closed\nmore"))
        moved = self.server(lambda handler: (handler.send_response(302), handler.send_header("Location", angry.url()),
                                             handler.end_headers()))
        closed = Server(answers(200))
        closed.close()
        self.begin({"angry": f'{{at: [enter], url: "{angry.url()}"}}',
                    "moved": f'{{at: [enter], url: "{moved.url()}"}}',
                    "refused": f'{{at: [enter], url: "{closed.url()}"}}'})
        self.enter()
        self.assertEqual(self.ran("angry")["failure"], "the server answers 500: the desk is closed")
        self.assertEqual(self.ran("moved")["failure"], "the server answers 302")
        self.assertIn("connect", self.ran("refused")["failure"])
        self.assertEqual(len(angry.told), 1, "nobody is sent elsewhere, and nothing is tried again")

    def test_waitsForNoServerThatHangs(self):
        free = threading.Event()
        self.addCleanup(free.set)
        server = self.server(lambda handler: free.wait(PATIENCE))
        self.begin({"desk": f'{{at: [enter, exit], url: "{server.url()}", time-limit: 5s}}'})
        self.enter()
        self.agent.until(lambda: server.told)
        with open(f"/proc/{self.child()}/cmdline", encoding="utf-8") as file:
            self.assertNotIn("127.0.0.1", file.read(), "others on the machine could read it")
        self.agent.done("/api/v1/units/u1/exit")
        self.agent.advance(1)
        self.agent.until(lambda: self.agent.unit("u1")["state"] == "normal")
        self.agent.advance(6)
        self.assertEqual(self.ran("desk")["failure"], "ran into its time limit of 5 s")

    def child(self):
        """The one process that the agent has started."""
        pid = self.agent.process.pid
        with open(f"/proc/{pid}/task/{pid}/children", encoding="utf-8") as file:
            one, = file.read().split()
            return int(one)

    def test_repeatsWhatTheDeathOfTheAgentCutsShort(self):
        self.begin({})
        slow = self.program("slow", 'sleep 1000 & echo $$ $! >> "$here/pids"\n[ -e "$here/go" ] || wait; kill $!')
        self.later({"slow": f"{{at: [enter], command: {slow}, time-limit: 1h}}"})
        self.enter()
        self.agent.until(lambda: self.content("pids").endswith("\n"))
        pids = [int(each) for each in self.content("pids").split()]
        self.agent.kill(signal.SIGKILL)
        with open(self.agent.path("go"), "w", encoding="utf-8"):
            pass
        self.agent.start()
        # It looks again every second, which is one of virtual time.
        self.agent.until(lambda: self.agent.advance(1) and self.hook("slow")["runs"] == "1")
        first, second = self.told("slow")
        self.assertEqual((first["sequence"], first["rerun"]), (second["sequence"], False))
        self.assertTrue(second["rerun"])
        self.assertFalse(any(alive(pid) for pid in pids), "what it had left is ended before it is called again")
        self.agent.kill(signal.SIGKILL)
        self.agent.start()
        self.assertEqual((self.hook("slow")["runs"], self.hook("slow")["event"]), ("1", None))
        self.assertEqual(len(self.told("slow")), 2)

    def test_endsAtOnceWhateverAHookDoes(self):
        self.begin({})
        hang = self.program("hang", 'trap "" TERM; echo $$ > "$here/pids"; while :; do sleep 1; done')
        self.later({"hang": f"{{at: [enter], command: {hang}, time-limit: 1h}}"})
        self.enter()
        self.agent.until(lambda: self.content("pids").endswith("\n"))
        begun = time.monotonic()
        self.agent.kill(signal.SIGTERM)
        self.assertLess(time.monotonic() - begun, PATIENCE / 2)
        self.assertEqual(self.agent.process.returncode, 0)
        pid = int(self.content("pids"))
        end = time.monotonic() + PATIENCE
        while alive(pid) and time.monotonic() < end:
            time.sleep(0.05)
        self.assertFalse(alive(pid), "it ends with its agent")

    def test_endsWhatRunsForAHookThatAReloadRemoves(self):
        self.begin({})
        hang = self.program("hang", 'sleep 1000 & echo $$ $! > "$here/pids"; wait')
        self.later({"hang": f"{{at: [enter], command: {hang}, time-limit: 1h}}"})
        self.enter()
        self.agent.until(lambda: self.content("pids").endswith("\n"))
        pids = [int(each) for each in self.content("pids").split()]
        self.hooksAre({})
        self.assertEqual(self.agent.done("/api/v1/reload")["changes"], ['hook "hang" removed'])
        self.agent.until(lambda: not any(alive(pid) for pid in pids))
        self.assertEqual(self.agent.get("/api/v1/agent").json["hooks"], [])
        self.assertEqual(self.problems(), [])

    def test_refusesHooksThatAreMisspelt(self):
        self.begin({})
        self.hooksAre({"page": "{at: [drain], comand: /bin/true}"})
        reply = self.agent.post("/api/v1/reload")
        self.assertEqual(reply.status, 400)
        self.assertEqual([each["message"] for each in reply.json["errors"]],
                         ['hook "page" needs "command" or "url"', 'unknown moment "drain"; did you mean "drained"?',
                          'unknown key "comand" in a hook; did you mean "command"?'])

    def test_keepsTheLimitInRealTime(self):
        self.begin({}, clock="real")
        hang = self.program("hang", "sleep 1000")
        self.later({"hang": f"{{at: [enter], command: {hang}, time-limit: 1s}}"})
        self.enter()
        self.assertEqual(self.ran("hang")["failure"], "ran into its time limit of 1 s")


if __name__ == "__main__":
    unittest.main()
