# SPDX-License-Identifier: Apache-2.0
"""The binding against the module simulator fpm-sim (a process on a loopback TCP port).

FPM_SIM names the simulator program and FPM_LIBRARY the library under test; `make test` sets both.
"""
import os
import socket
import subprocess
import tempfile
import threading
import time
import unittest

import fpm

SIM = os.environ.get("FPM_SIM", "fpm-sim")


class Simulator:
    """fpm-sim with a TCP port and a control channel, stopped when the test ends."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([SIM, "-p", "0", "-c", "0", "--no-pty", *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.ports = {}
        for line in self.proc.stdout:
            line = line.strip()
            if line == "ready":
                break
            key, _, value = line.partition(": ")
            self.ports[key] = value
        if "tcp port" not in self.ports:
            self.stop()
            raise RuntimeError("fpm-sim did not start: " + self.proc.stderr.read())
        self.port = int(self.ports["tcp port"])

    def control(self, command):
        """One control command; returns its reply lines without the final "ok"."""
        with socket.create_connection(("127.0.0.1", int(self.ports["control port"])), timeout=10) as s:
            s.sendall((command + "\n").encode())
            reply = b""
            while not reply.endswith(b"ok\n") and b"error" not in reply:
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
        text = reply.decode()
        if "error" in text:
            raise AssertionError("control %r: %s" % (command, text))
        return text.splitlines()[:-1]

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()


class ModuleTest(unittest.TestCase):
    def setUp(self):
        self.sim = Simulator("--users", "3")
        self.addCleanup(self.sim.stop)
        self.module = fpm.Module.tcp("127.0.0.1", self.sim.port, timeout=1000, finger_timeout=5000)
        self.addCleanup(self.module.close)

    def test_info_and_users(self):
        info = self.module.info()
        self.assertEqual((3, 2000), (info.templates, info.capacity))
        self.assertTrue(info.module)
        users = self.module.users()
        self.assertEqual([1, 2, 3], [u.id for u in users])
        self.assertEqual(3, users[0].admin_level)
        self.assertEqual(0, users[1].admin_level)
        self.assertEqual(1, self.module.template_count(2))

    def test_enroll_reports_each_scan_through_the_callback(self):
        steps = []
        enrolled = self.module.enroll(10, progress=steps.append)
        self.assertEqual(10, enrolled.user_id)
        self.assertIn("scan", [s.kind for s in steps])
        self.assertIn(10, [u.id for u in self.module.users()])

    def test_enroll_steps_as_an_iterator_end_with_the_result(self):
        steps = list(self.module.enroll_steps(0))
        self.assertEqual("done", steps[-1].kind)
        self.assertGreater(steps[-1].result.user_id, 3)
        self.assertIn("scan", [s.kind for s in steps[:-1]])

    def test_identify_and_verify(self):
        match = self.module.identify()
        self.assertIn(match.user_id, (1, 2, 3))
        self.assertEqual(fpm.Match(2, 0), self.module.verify(2))

    def test_failures_carry_the_code_and_its_text(self):
        with self.assertRaises(fpm.FpmError) as caught:
            self.module.template_count(999)
        self.assertEqual(-102, caught.exception.code)
        self.assertEqual("Not found", caught.exception.text)
        self.assertIn("Not found", str(caught.exception))
        self.assertEqual("Cannot read from the serial port", fpm.error_text(-5))
        self.assertEqual("Unknown error", fpm.error_text(12345))

    def test_database_save_delete_and_load(self):
        before = self.module.users()
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "store.db")
            seen = []
            self.module.save_db(path, progress=lambda i, n: seen.append((i, n)))
            self.assertEqual((2, 3), seen[-1])
            self.module.delete_all()
            self.assertEqual([], self.module.users())
            self.module.load_db(path)
            with open(os.path.join(d, "bad.db"), "wb") as f:
                f.write(b"not a database")
            with self.assertRaises(fpm.FpmError):
                self.module.load_db(os.path.join(d, "bad.db"))
        self.assertEqual(before, self.module.users())

    def test_templates_round_trip(self):
        templates = self.module.read_templates(1)
        self.assertEqual(1, len(templates))
        self.assertEqual(self.module.get_parameter(0x64), len(templates[0]))
        self.assertEqual(20, self.module.enroll_template(20, templates[0]))
        self.assertEqual(templates, self.module.read_templates(20))
        self.module.delete(20)
        with self.assertRaises(fpm.FpmError) as caught:
            self.module.template_count(20)
        self.assertEqual(-102, caught.exception.code)

    def test_image_scan_and_bitmap(self):
        image = self.module.scan_image()
        self.assertGreater(image.width, 0)
        self.assertGreater(image.height, 0)
        pixels = image.width * image.height
        expected = {0: pixels, 1: (pixels + 7) // 8}.get(image.format)
        if expected is not None:
            self.assertEqual(expected, len(image.pixels), image)
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "finger.bmp")
            image.save_bmp(path)
            with open(path, "rb") as f:
                self.assertEqual(b"BM", f.read(2))

    def test_parameters_and_log(self):
        self.module.set_parameter(0x66, 0x32)
        self.assertEqual(0x32, self.module.get_parameter(0x66))
        self.module.identify()
        stored, capacity = self.module.log_count()
        self.assertGreater(capacity, 0)
        entries = self.module.log()
        self.assertEqual(stored, len(entries))
        self.assertEqual(list(range(stored)), [e.index for e in entries])

    def test_one_module_at_a_time(self):
        with self.assertRaises(RuntimeError):
            fpm.Module.tcp("127.0.0.1", self.sim.port)

    def test_cancel_from_another_thread_ends_a_finger_wait(self):
        self.sim.control("policy manual")
        timer = threading.Timer(0.3, self.module.cancel)
        timer.start()
        self.addCleanup(timer.cancel)
        with self.assertRaises(fpm.CancelledError) as caught:
            self.module.identify()
        self.assertEqual(-113, caught.exception.code)


class LinkTest(unittest.TestCase):
    def test_refused_connection_is_a_link_error(self):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        with self.assertRaises(fpm.LinkError) as caught:
            fpm.Module.tcp("127.0.0.1", port)
        self.assertEqual(-303, caught.exception.code)
        # The failed open left no link behind: the next one opens.
        sim = Simulator()
        self.addCleanup(sim.stop)
        fpm.Module.tcp("127.0.0.1", sim.port).close()

    def test_a_silent_module_gives_up_after_the_answer_time_out(self):
        sim = Simulator()
        self.addCleanup(sim.stop)
        sim.control("fault 0 drop 1")
        with self.assertRaises(fpm.LinkError) as caught:
            fpm.Module.tcp("127.0.0.1", sim.port, timeout=300)
        self.assertIn(caught.exception.code, (-304, -305))
        with fpm.Module.tcp("127.0.0.1", sim.port, timeout=300) as module:
            self.assertEqual(0, module.info().templates)


if __name__ == "__main__":
    unittest.main()
