#!/usr/bin/env python3
"""Writes a large, realistic brief-format device log for the benchmarks.

The same seed and line count always give the same bytes. The log mixes a busy
system (system_server, surfaceflinger, GMS, vendor daemons) with one application
package that is started, logs for a while and dies again, over and over, in every
start and death shape that droidtail recognises, plus StrictMode and GC reports,
native backtraces, long and non-ASCII messages and a few lines that are not
records at all.

With --format threadtime the same records are written as logcat -v threadtime
writes them, each with a time and a thread id of its own.

usage: gen_log.py LINES [--seed N] [--package NAME] [--format brief|threadtime] [-o FILE]
"""

import argparse
import random
import sys

FOLLOWED = "com.example.shop"

LEVEL_WEIGHTS = (("V", 12), ("D", 36), ("I", 30), ("W", 13), ("E", 8), ("F", 1))

# Tags of the system, with the share of lines each gets. Several are in the list
# of noisy system tags, so -I drops a good part of the log.
SYSTEM_PROCESS_TAGS = {
    "system_server": ["ActivityManager", "WindowManager", "PackageManager", "InputDispatcher",
                      "ActivityTaskManager", "PowerManagerService", "BatteryService", "AlarmManager",
                      "JobScheduler", "ConnectivityService", "NotificationService", "SensorService",
                      "AppOps", "UsageStatsService", "DisplayManager", "InputMethodManagerService"],
    "surfaceflinger": ["SurfaceFlinger", "BufferQueueProducer", "BufferQueueConsumer", "HWComposer",
                       "DynamicFramerate [SurfaceView]"],
    "com.android.systemui": ["StatusBar", "KeyguardUpdateMonitor", "NotificationEntryMgr", "ViewRootImpl",
                             "BLASTBufferQueue", "HWUI", "Choreographer", "SurfaceControl"],
    "com.google.android.gms.persistent": ["GmsCore", "GCoreUlr", "NetRec", "FirebaseApp", "chatty",
                                          "Auth", "Icing", "GoogleApiManager"],
    "com.android.phone": ["RILJ", "Telecom", "TelephonyManager", "ImsManager", "CarrierConfig"],
    "media.codec": ["MediaCodec", "CCodec", "ACodec", "OMXClient", "BufferPoolAccessor2.0"],
    "audioserver": ["AudioFlinger", "AudioPolicyManager", "AudioTrack", "APM_AudioPolicyManager"],
    "wpa_supplicant": ["wpa_supplicant", "WifiHAL", "WifiStateMachine"],
    "vendor.qti.hardware.display": ["AdrenoGLES-0", "AdrenoUtils", "[UAH_CLIENT]", "OplusGraphicsEvent",
                                    "OplusBracketLog", "cutils-dev"],
    "com.android.launcher3": ["Launcher", "VRI[Launcher]", "ViewRootImpl", "InsetsController",
                              "ImeTracker", "HWUI", "skia", "libEGL", "OpenGLRenderer"],
    "com.android.chrome": ["cr_ChromiumNetwork", "chromium", "cr_media", "libc", "System"],
    "logd": ["logd", "auditd"],
    "netd": ["netd", "TetherController"],
    "zygote64": ["Zygote", "nativeloader", "ApplicationLoaders"],
}

APP_TAGS = ["ShopApi", "CartViewModel", "ImageLoader", "OkHttp", "Room", "WorkManager", "ActivityThread",
            "ViewRootImpl", "VRI[MainActivity]", "OpenGLRenderer", "Choreographer", "System.out",
            "System.err", "ProfileInstaller", "FirebaseCrashlytics", "AppCompatDelegate", "Glide", "dalvikvm",
            "art", "StrictMode", "SurfaceSyncGroup", "OplusViewDebugManager"]

OTHER_PACKAGES = ["com.android.vending", "com.google.android.apps.maps", "com.whatsapp", "com.spotify.music",
                  "com.android.settings", "com.google.android.deskclock", "com.android.bluetooth",
                  "com.google.android.youtube", "com.instagram.android", "org.mozilla.firefox"]

WORDS = ("request response cache token session window surface buffer frame layer display input event "
         "package service receiver provider activity intent binder thread handler looper message queue "
         "network socket connection timeout retry upload download bitmap texture shader render vsync "
         "battery wakelock alarm job sync account user profile config policy permission storage database "
         "query insert update delete cursor transaction index schema migration fragment view layout "
         "measure draw click scroll fling gesture focus keyboard audio codec track stream decoder").split()

NON_ASCII = ["Grüße aus München, ÄÖÜ äöü ß", "Привет, мир: загрузка завершена", "日志已保存到缓存目录",
             "ネットワークに接続しました", "가게 목록을 불러왔습니다", "مرحبا بالعالم", "Ελληνικά γράμματα αβγδε",
             "emoji 🛒✅🚀 in a message", "ANQP entry not found for: 54:4d:d4:8a:dd:3c:<百万要富贵啊-5G>",
             "café naïve façade résumé — “quoted” ‘text’ …"]


def words(rng, low, high):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(low, high)))


def hexid(rng, digits=8):
    return "%0*x" % (digits, rng.getrandbits(4 * digits))


def brief_record(level, tag, pid, message):
    # The brief shape: the tag padded to 8, the PID right-aligned in 5.
    return "%s/%-8s(%5d): %s" % (level, tag, pid, message)


class ThreadtimeRecord:
    """The threadtime shape: "MM-DD HH:MM:SS.mmm  PID  TID L TAG     : message".
    Times and thread ids come from a random source of their own, so the records
    themselves are the same as in the brief log of the same seed."""

    def __init__(self, seed):
        self.rng = random.Random(seed * 7919 + 17)
        self.millis = (10 * 3600 + 31 * 60) * 1000

    def __call__(self, level, tag, pid, message):
        self.millis = (self.millis + self.rng.randint(0, 3)) % (24 * 3600 * 1000)
        seconds, millis = divmod(self.millis, 1000)
        minutes, seconds = divmod(seconds, 60)
        hours, minutes = divmod(minutes, 60)
        tid = pid if self.rng.randrange(3) == 0 else pid + self.rng.randint(1, 400)
        return "05-12 %02d:%02d:%02d.%03d %5d %5d %s %-8s: %s" % (hours, minutes, seconds, millis, pid, tid, level,
                                                                 tag, message)


record = brief_record


class Process:
    def __init__(self, pid, name, tags):
        self.pid = pid
        self.name = name
        self.tags = tags


class Generator:
    def __init__(self, rng, package):
        self.rng = rng
        self.package = package
        self.next_pid = 3000
        self.system = []
        pid = 520
        for name, tags in SYSTEM_PROCESS_TAGS.items():
            self.system.append(Process(pid, name, tags))
            pid += rng.randint(7, 90)
        self.system_server = self.system[0]
        self.app = None          # the followed package's main process, when running
        self.app_sub = None      # its :sync sub-process, when running
        self.others = []         # running processes of packages not followed
        self.app_budget = 0
        self.levels = [level for level, weight in LEVEL_WEIGHTS for _ in range(weight)]

    def new_pid(self):
        self.next_pid += self.rng.randint(1, 40)
        if self.next_pid > 32000:
            self.next_pid = 3000
        return self.next_pid

    def level(self):
        return self.rng.choice(self.levels)

    # Process starts, in the three recognised shapes and two unrecognised ones.
    def start_line(self, name, pid):
        rng = self.rng
        uid = 10000 + rng.randint(20, 400)
        shape = rng.randrange(5)
        am = self.system_server.pid
        if shape == 0:
            return [record("I", "ActivityManager", am, "Start proc %d:%s/u0a%d for activity {%s/.MainActivity}"
                           % (pid, name, uid - 10000, name.split(":")[0]))]
        if shape == 1:
            return [record("I", "ActivityManager", am, "Start proc %d:%s/u0a%d for broadcast {%s/%s.SyncReceiver}"
                           % (pid, name, uid - 10000, name.split(":")[0], name.split(":")[0]))]
        if shape == 2:
            gids = ", ".join(str(g) for g in [uid + 40000, 3003, 1028, 1015][: rng.randint(1, 4)])
            return [record("I", "ActivityManager", am, "Start proc %s for activity %s/.MainActivity: pid=%d uid=%d gids={%s}"
                           % (name, name.split(":")[0], pid, uid, gids))]
        if shape == 3:
            return [record("E", "dalvikvm", pid, ">>>>> Normal User"),
                    record("E", "dalvikvm", pid, ">>>>> %s [ userId:0 | appId:%d ]" % (name, uid))]
        # An older shape that nothing recognises: the process stays unknown.
        return [record("I", "ActivityManager", am, "Start proc %d:%s/u0a%d for service %s/.Worker"
                       % (pid, name, uid - 10000, name.split(":")[0]))]

    def death_line(self, name, pid):
        rng = self.rng
        am = self.system_server.pid
        shape = rng.randrange(4)
        if shape == 0:
            return record("I", "ActivityManager", am, "Killing %d:%s/u0a%d (adj %d): empty #%d"
                          % (pid, name, rng.randint(20, 300), rng.choice([900, 905, 15, 999]), rng.randint(1, 40)))
        if shape == 1:
            return record("I", "ActivityManager", am, "No longer want %s (pid %d): empty #%d" % (name, pid, rng.randint(1, 30)))
        if shape == 2:
            return record("I", "ActivityManager", am, "Process %s (pid %d) has died: cch+%d CEM" % (name, pid, rng.randint(5, 99)))
        return record("W", "ActivityManager", am, "Process %s (pid %d) has died." % (name, pid))

    def system_message(self, proc, tag):
        rng = self.rng
        kind = rng.randrange(100)
        if kind < 45:
            return ("%s %s" % (words(rng, 2, 8), rng.choice(["", "ok", "done", str(rng.randint(0, 99999))]))).strip()
        if kind < 60:
            return "%s{%s u0 %s} %s %d of %d" % (rng.choice(["Adding window Window", "Relayout Window", "Focus Window"]),
                                                hexid(rng), rng.choice(OTHER_PACKAGES), words(rng, 1, 3),
                                                rng.randint(1, 9), rng.randint(10, 30))
        if kind < 70:
            return "onTransact code=%d flags=0x%x size=%d from uid %d" % (rng.randint(1, 60), rng.getrandbits(8),
                                                                         rng.randint(16, 4096), rng.randint(1000, 10999))
        if kind < 78:
            return "Displayed %s/.%s: +%dms" % (rng.choice(OTHER_PACKAGES), rng.choice(["MainActivity", "Home", "Settings"]),
                                             rng.randint(80, 2500))
        if kind < 85:
            return "uid=%d(%s) %s identical %d lines" % (rng.randint(1000, 10999), rng.choice(OTHER_PACKAGES),
                                                        rng.choice(["Binder:1234_5", "main", "RenderThread"]), rng.randint(1, 30))
        if kind < 92:
            return "%s: %s (%s) at %s:%d" % (rng.choice(["Failed", "Skipped", "Deferred"]), words(rng, 3, 10),
                                             hexid(rng, 4), rng.choice(["/system/lib64/libgui.so", "Surface.cpp", "Looper.cpp"]),
                                             rng.randint(10, 4000))
        return "\t%s = %s, %s = %d, %s = %s" % (rng.choice(WORDS), hexid(rng), rng.choice(WORDS), rng.randint(0, 1 << 20),
                                               rng.choice(WORDS), rng.choice(["true", "false", "null"]))

    def app_message(self, tag):
        rng = self.rng
        kind = rng.randrange(100)
        if kind < 40:
            return "%s %s" % (words(rng, 3, 12), rng.randint(0, 9999))
        if kind < 55:
            return "--> %s https://api.example.com/v2/%s/%d?%s=%s (%dms, %d-byte body)" % (
                rng.choice(["GET", "POST", "PUT"]), rng.choice(["cart", "items", "orders", "users"]), rng.randint(1, 99999),
                rng.choice(WORDS), hexid(rng), rng.randint(5, 3000), rng.randint(0, 100000))
        if kind < 65:
            return "Loaded %d items in %d ms from %s cache (hit rate %d%%)" % (rng.randint(0, 500), rng.randint(1, 400),
                                                                            rng.choice(["memory", "disk"]), rng.randint(0, 100))
        if kind < 73:
            return rng.choice(NON_ASCII) + " " + words(rng, 0, 4)
        if kind < 80:
            return "\tat com.example.shop.%s.%s(%s.java:%d)" % (rng.choice(["ui.CartFragment", "data.Repository", "net.Api"]),
                                                              rng.choice(["onBind", "load", "fetch", "onClick"]),
                                                              rng.choice(["CartFragment", "Repository", "Api"]), rng.randint(10, 900))
        if kind < 85:
            # Some applications colour their own messages.
            return "\x1b[32mOK\x1b[0m %s \x1b[1;33m%d\x1b[0m" % (words(rng, 2, 6), rng.randint(0, 999))
        return "state=%s %s" % (rng.choice(["RESUMED", "PAUSED", "STOPPED", "CREATED"]), words(rng, 4, 20))

    def long_message(self):
        rng = self.rng
        if rng.randrange(3) == 0:
            return "{" + ", ".join('"%s":"%s"' % (rng.choice(WORDS), hexid(rng, rng.randint(4, 32)))
                                   for _ in range(rng.randint(20, 120))) + "}"
        return words(self.rng, 60, 400)

    def strict_mode(self, pid):
        rng = self.rng
        lines = [record("D", "StrictMode", pid, "StrictMode policy violation; ~duration=%d ms: "
                        "android.os.strictmode.%s: policy=%d violation=%d" % (
                            rng.randint(1, 900), rng.choice(["DiskReadViolation", "DiskWriteViolation", "NetworkViolation"]),
                            rng.randint(1, 65535), rng.randint(1, 8)))]
        for frame in ["android.os.StrictMode$AndroidBlockGuardPolicy.onReadFromDisk(StrictMode.java:1556)",
                      "java.io.FileInputStream.<init>(FileInputStream.java:160)",
                      "com.example.shop.data.Repository.load(Repository.java:%d)" % rng.randint(10, 400),
                      "android.app.ActivityThread.main(ActivityThread.java:8177)"][: rng.randint(2, 4)]:
            lines.append(record("D", "StrictMode", pid, "\tat " + frame))
        return lines

    def gc(self, pid):
        rng = self.rng
        total = rng.randint(800, 60000)
        used = rng.randint(100, total)
        kind = rng.choice(["GC_CONCURRENT", "GC_FOR_ALLOC", "GC_FOR_MALLOC", "GC_EXPLICIT", "GC_EXTERNAL_ALLOC"])
        pause = "%dms+%dms" % (rng.randint(0, 9), rng.randint(0, 9)) if kind == "GC_CONCURRENT" else "%dms" % rng.randint(1, 90)
        return record("D", "dalvikvm", pid, "%s freed %s%dK, %d%% free %dK/%dK, paused %s, total %dms" % (
            kind, rng.choice(["", "<"]), rng.randint(1, 9000), 100 - used * 100 // total, used, total, pause,
            rng.randint(1, 120)))

    def backtrace(self, pid):
        rng = self.rng
        lines = [record("F", "libc", pid, "Fatal signal 11 (SIGSEGV), code 1, fault addr 0x%s in tid %d (RenderThread)"
                        % (hexid(rng), pid + 7)),
                 record("I", "DEBUG", 171, "backtrace:")]
        for n in range(rng.randint(2, 8)):
            lines.append(record("I", "DEBUG", 171, "    #%02d pc %s  /data/app/%s-1/lib/arm64/libshop.so (Render::%s+%d)"
                                % (n, hexid(rng), self.package, rng.choice(["draw", "flush", "submit"]), rng.randint(4, 900))))
        return lines

    def non_record(self):
        rng = self.rng
        return rng.choice(["--------- beginning of main", "--------- beginning of system", "--------- beginning of crash",
                           "", "   ", "adb: device offline", "...", "Caused by: java.lang.IllegalStateException"])

    def start_app(self, sub):
        name = self.package + (":sync" if sub else "")
        proc = Process(self.new_pid(), name, APP_TAGS)
        lines = self.start_line(name, proc.pid)
        if sub:
            self.app_sub = proc
        else:
            self.app = proc
            self.app_budget = self.rng.randint(1000, 12000)
        return lines

    def kill(self, proc):
        return [self.death_line(proc.name, proc.pid)]

    def step(self):
        """The next group of lines (most steps give one)."""
        rng = self.rng
        if self.app is None:
            return self.start_app(False)
        roll = rng.randrange(10000)
        if roll < 3:
            self.app_budget = 0
        if self.app_budget <= 0:
            lines = self.kill(self.app)
            self.app = None
            if self.app_sub and rng.randrange(2):
                lines += self.kill(self.app_sub)
                self.app_sub = None
            return lines
        if roll < 10 and self.app_sub is None:
            return self.start_app(True)
        if roll < 14 and self.app_sub is not None:
            lines = self.kill(self.app_sub)
            self.app_sub = None
            return lines
        if roll < 40:
            name = rng.choice(OTHER_PACKAGES)
            proc = Process(self.new_pid(), name, ["ActivityThread", "chatty", "OpenGLRenderer", name.split(".")[-1]])
            self.others.append(proc)
            return self.start_line(name, proc.pid)
        if roll < 60 and self.others:
            proc = self.others.pop(rng.randrange(len(self.others)))
            return self.kill(proc)
        if roll < 90:
            return [self.gc(rng.choice([self.app] + self.others).pid if rng.randrange(2) else self.app.pid)]
        if roll < 110:
            return self.strict_mode(self.app.pid)
        if roll < 113:
            return self.backtrace(self.app.pid)
        if roll < 125:
            return [self.non_record()]
        if roll < 130:
            return [record("W", "PackageManager", self.system_server.pid,
                           "nativeGetEnabledTags: lookup of property debug.atrace.tags.enableflags failed")]
        if roll < 930:
            proc = self.app if self.app_sub is None or rng.randrange(4) else self.app_sub
            self.app_budget -= 1
            message = self.long_message() if rng.randrange(40) == 0 else self.app_message(None)
            return [record(self.level(), rng.choice(proc.tags), proc.pid, message)]
        if roll < 1200 and self.others:
            proc = rng.choice(self.others)
            return [record(self.level(), rng.choice(proc.tags), proc.pid, self.app_message(None))]
        proc = rng.choice(self.system)
        tag = rng.choice(proc.tags)
        message = self.long_message() if rng.randrange(60) == 0 else self.system_message(proc, tag)
        if rng.randrange(200) == 0:
            message = rng.choice(NON_ASCII) + ": " + message
        return [record(self.level(), tag, proc.pid, message)]


def main():
    parser = argparse.ArgumentParser(description="Write a realistic device log.")
    parser.add_argument("lines", type=int)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--package", default=FOLLOWED)
    parser.add_argument("--format", choices=("brief", "threadtime"), default="brief")
    parser.add_argument("-o", "--output")
    args = parser.parse_args()

    global record
    if args.format == "threadtime":
        record = ThreadtimeRecord(args.seed)

    rng = random.Random(args.seed)
    gen = Generator(rng, args.package)
    out = open(args.output, "w", encoding="utf-8", newline="\n") if args.output else sys.stdout
    written = 0
    chunk = []
    while written < args.lines:
        for line in gen.step():
            if written == args.lines:
                break
            chunk.append(line)
            written += 1
        if len(chunk) >= 4096:
            out.write("\n".join(chunk) + "\n")
            chunk.clear()
    if chunk:
        out.write("\n".join(chunk) + "\n")
    if out is not sys.stdout:
        out.close()


if __name__ == "__main__":
    main()
