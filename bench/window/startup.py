#!/usr/bin/env python3
"""How long the program takes to put its window on screen, against a bare Qt
window: both are started in turn under Xvfb and openbox, and each start is
timed from launch until its window is mapped and viewable, polled every
millisecond through Xlib. Prints the medians and their ratio.

Usage: startup.py TAMSEL BARE_WINDOW [ROUNDS]
"""
import ctypes
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

IS_VIEWABLE = 2


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
        ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


class X:
    """Just enough Xlib to find a viewable window by its title."""

    ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

    def __init__(self, display):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 4
        self.lib.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        self.lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        self.lib.XFree.argtypes = [ctypes.c_void_p]
        # Windows come and go while they are looked at; ignore the errors.
        self.ignore_errors = self.ERROR_HANDLER(lambda display, event: 0)
        self.lib.XSetErrorHandler(self.ignore_errors)
        self.display = self.lib.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")
        self.root = self.lib.XDefaultRootWindow(self.display)

    def children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.lib.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return []
        found = [children[i] for i in range(count.value)]
        if children:
            self.lib.XFree(children)
        return found

    def title(self, window):
        name = ctypes.c_char_p()
        if not self.lib.XFetchName(self.display, window, ctypes.byref(name)) or not name.value:
            return None
        title = name.value
        self.lib.XFree(name)
        return title

    def viewable(self, window):
        attributes = XWindowAttributes()
        return (self.lib.XGetWindowAttributes(self.display, window, ctypes.byref(attributes))
                and attributes.map_state == IS_VIEWABLE)

    def has_viewable(self, title):
        # Top-level windows are the root's children, or their children once
        # the window manager has framed them.
        for frame in self.children(self.root):
            for window in [frame] + self.children(frame):
                if self.title(window) == title and self.viewable(window):
                    return True
        return False


def time_start(x, program, title, timeout=30.0):
    start = time.perf_counter()
    process = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not x.has_viewable(title):
            if time.perf_counter() - start > timeout:
                raise RuntimeError(f"{program} showed no window titled {title.decode()}")
            time.sleep(0.001)
        return time.perf_counter() - start
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait()


def start_x(work):
    display_file = os.path.join(work, "display")
    with open(display_file, "w") as out:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(out.fileno()), "-screen", "0", "800x600x24",
                                 "-nolisten", "tcp"], pass_fds=[out.fileno()], stderr=subprocess.DEVNULL)
    deadline = time.time() + 30
    while not open(display_file).read().strip():
        if time.time() > deadline:
            raise RuntimeError("Xvfb did not start")
        time.sleep(0.05)
    return xvfb, ":" + open(display_file).read().strip()


def main():
    tamsel, bare = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 21
    with tempfile.TemporaryDirectory() as work:
        xvfb, display = start_x(work)
        os.environ["DISPLAY"] = display
        wm = subprocess.Popen(["openbox"], env=dict(os.environ, HOME=work),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(1)  # let openbox take over the screen; not part of any timing
            x = X(display)
            programs = [(tamsel, b"Tamsel"), (bare, b"Bare")]
            times = {title: [] for _, title in programs}
            for round_ in range(rounds):
                for program, title in (programs if round_ % 2 == 0 else programs[::-1]):
                    times[title].append(time_start(x, program, title))
        finally:
            wm.terminate()
            wm.wait()
            xvfb.terminate()
            xvfb.wait()
    ours, yardstick = (statistics.median(times[t]) * 1000 for t in (b"Tamsel", b"Bare"))
    print(f"{rounds} starts each, from launch to a viewable window, medians:")
    print(f"  tamsel       {ours:7.1f} ms")
    print(f"  bare window  {yardstick:7.1f} ms")
    print(f"  ratio        {ours / yardstick:7.3f}")


if __name__ == "__main__":
    main()
