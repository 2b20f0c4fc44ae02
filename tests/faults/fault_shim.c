/* A preloaded library that makes chosen file calls fail on chosen paths, so that tests can
 * put a full disk, a bad sector or a failing flush under the real executable without any
 * hook in the product. Configured by CLIPFAULT_RULES and CLIPFAULT_LOG (docs/testing.md).
 * Plain C and no allocation, so that it can sit below any program, sanitized or not, and
 * below its worker threads. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

/* Stands in front of libc's file calls and decides for a call whether it passes, moves fewer
   bytes, waits, raises a signal or fails with a chosen errno. The first wrapped call runs init,
   which looks up the real functions and parses the rules; until then the real_ pointers are null,
   so a wrapper calls ensure_init before using them. A wrapper whose call is named by some rule
   works out the path and asks decide, which walks the rules and updates their counters under
   g_lock. Data calls then run with the allowed byte count, and settle returns the unused part of
   the budget. Code in here uses the real_ pointers, since going through a wrapper could re-enter
   init or wait on g_lock. */
#define MAX_RULES 16
#define MAX_CALLS 8
#define MAX_TEXT 512

/* MODE_ALWAYS is 0, so the memset in parse_rule makes it the default. */
enum { MODE_ALWAYS, MODE_ONCE };

/* Text sits in fixed arrays because nothing here allocates. The fields above the counters are
   written during init only, which lets call_matches and path_hit read them without the lock. */
struct rule {
    char calls[MAX_CALLS][32];
    int call_count;
    char path[MAX_TEXT];
    /* The errno to set, or -1 for a rule that fires without failing the call. */
    int err;
    /* Matching calls to let through before the rule may fire: with 2, the third is the first it
       can fire on. */
    unsigned long long after_calls;
    /* Bytes that may pass before the rule fires; the call that crosses the limit is cut short, and
       the next one gets the fault. */
    unsigned long long after_bytes;
    int mode;
    unsigned long delay_us; /* a fired rule first waits this long */
    int signal;             /* sent to the process when the rule fires, before the wait */
    /* Guarded by g_lock. */
    unsigned long long seen_calls;
    /* Compared with after_bytes. It can go down again, when a call moves less than it was charged
       for. */
    unsigned long long seen_bytes;
    /* Set once a MODE_ONCE rule has fired; decide then skips the rule for good. */
    int spent;
};

static struct rule g_rules[MAX_RULES];
static int g_rule_count;
/* Stays -1 when no log is wanted or it cannot be opened, and log_fault then does nothing. */
static int g_log_fd = -1;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_once_t g_once = PTHREAD_ONCE_INIT;

typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);
typedef ssize_t (*read_fn)(int, void*, size_t);
typedef ssize_t (*pread_fn)(int, void*, size_t, off_t);
typedef ssize_t (*cfr_fn)(int, off_t*, int, off_t*, size_t, unsigned int);
typedef int (*rename_fn)(const char*, const char*);
typedef int (*renameat_fn)(int, const char*, int, const char*);
typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned int);
typedef int (*linkat_fn)(int, const char*, int, const char*, int);
typedef int (*fd_fn)(int);
/* Variadic like the real functions: calling a variadic function through a fixed-argument type is
   undefined behaviour. */
typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*mkdir_fn)(const char*, mode_t);
typedef int (*mkdirat_fn)(int, const char*, mode_t);
typedef int (*futimens_fn)(int, const struct timespec*);
typedef long (*syscall_fn)(long, ...);
typedef int (*access_fn)(const char*, int);

static write_fn real_write;
static pwrite_fn real_pwrite, real_pwrite64;
static read_fn real_read;
static pread_fn real_pread, real_pread64;
static cfr_fn real_copy_file_range;
static rename_fn real_rename;
static renameat_fn real_renameat;
static renameat2_fn real_renameat2;
static linkat_fn real_linkat;
static fd_fn real_fsync, real_fdatasync, real_syncfs;
static open_fn real_open, real_open64;
static openat_fn real_openat, real_openat64;
static mkdir_fn real_mkdir;
static mkdirat_fn real_mkdirat;
static futimens_fn real_futimens;
static syscall_fn real_syscall;
static access_fn real_access;

/* Runs inside init, so it must use real_write: the write wrapper would call pthread_once again
   from within its own routine and hang. */
static void complain(const char* what, const char* rule) {
    char line[MAX_TEXT + 64];
    int n = snprintf(line, sizeof line, "fault_shim: %s: %s\n", what, rule);
    if (n > 0 && real_write) {
        /* snprintf returns the length the full text would have had, so a cut line is limited to
           what the buffer really holds. */
        size_t len = (size_t)n < sizeof line ? (size_t)n : sizeof line - 1;
        ssize_t ignored = real_write(2, line, len);
        (void)ignored;
    }
}

/* Takes a name from the table or a decimal from 1 to 4095, so errors missing from the table can
   still be asked for. 0 means unreadable, which is why "0" itself is refused. */
static int errno_of(const char* name) {
    static const struct {
        const char* name;
        int value;
    } known[] = {
        {"ENOSPC", ENOSPC},         {"EIO", EIO},       {"EDQUOT", EDQUOT},
        {"EROFS", EROFS},           {"EACCES", EACCES}, {"EPERM", EPERM},
        {"ENOENT", ENOENT},         {"EXDEV", EXDEV},   {"EBUSY", EBUSY},
        {"EINTR", EINTR},           {"EAGAIN", EAGAIN}, {"EMFILE", EMFILE},
        {"EFBIG", EFBIG},           {"EEXIST", EEXIST}, {"ENAMETOOLONG", ENAMETOOLONG},
        {"EOPNOTSUPP", EOPNOTSUPP}, {"ENOSYS", ENOSYS},
    };
    for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i) {
        if (strcmp(known[i].name, name) == 0) {
            return known[i].value;
        }
    }
    char* end = NULL;
    long v = strtol(name, &end, 10);
    return (*name && end && *end == '\0' && v > 0 && v < 4096) ? (int)v : 0;
}

static const struct {
    const char* name;
    int value;
} k_signals[] = {
    {"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"KILL", SIGKILL},
    {"USR1", SIGUSR1}, {"USR2", SIGUSR2}, {"ALRM", SIGALRM}, {"TERM", SIGTERM},
};

/* TERM, SIGTERM or 15; 0 for anything else. */
static int signal_of(const char* name) {
    /* Only the name lookup uses the stripped text; the number is parsed from the full one, so "15"
       works and "SIG15" gives 0. */
    const char* bare = strncmp(name, "SIG", 3) == 0 ? name + 3 : name;
    for (size_t i = 0; i < sizeof k_signals / sizeof k_signals[0]; ++i) {
        if (strcmp(k_signals[i].name, bare) == 0) {
            return k_signals[i].value;
        }
    }
    char* end = NULL;
    long v = strtol(name, &end, 10);
    return (*name && end && *end == '\0' && v > 0 && v < 65) ? (int)v : 0;
}

static int parse_count(const char* text, unsigned long long* out) {
    char* end = NULL;
    /* strtoull would skip blanks and turn "-1" into a huge count, so the first character must be a
       digit. */
    if (*text < '0' || *text > '9') {
        return 0;
    }
    /* strtoull reports overflow through errno only, so an old value must not be left there. */
    errno = 0;
    *out = strtoull(text, &end, 10);
    return errno == 0 && end && *end == '\0';
}

/* One rule: "key=value" fields split by ',', "path=" last and running to the rule's end so
 * that a pattern may hold commas. */
static int parse_rule(char* text, struct rule* r) {
    memset(r, 0, sizeof *r);
    /* Defaults for fields left out: EIO on any path, from the first matching call on, each time. */
    r->err = EIO;
    strcpy(r->path, "*");
    char* p = text;
    while (*p) {
        while (*p == ' ') {
            ++p;
        }
        /* Tested before the search for a comma, which would otherwise cut the pattern at its first
           one. */
        if (strncmp(p, "path=", 5) == 0) {
            /* Leaves room for the closing NUL: a pattern of 511 characters fits, one of 512 is
               refused. */
            if (p[5] == '\0' || strlen(p + 5) >= sizeof r->path) {
                return 0;
            }
            strcpy(r->path, p + 5);
            break;
        }
        char* comma = strchr(p, ',');
        if (comma) {
            *comma = '\0';
        }
        char* eq = strchr(p, '=');
        if (!eq) {
            return 0;
        }
        *eq = '\0';
        const char* key = p;
        char* value = eq + 1;
        if (strcmp(key, "call") == 0) {
            char* save = NULL;
            for (char* c = strtok_r(value, ":", &save); c; c = strtok_r(NULL, ":", &save)) {
                /* Up to eight names of at most 31 characters. A second "call=" field adds to the
                   list and does not replace it. */
                if (r->call_count == MAX_CALLS || strlen(c) >= sizeof r->calls[0]) {
                    return 0;
                }
                strcpy(r->calls[r->call_count++], c);
            }
        } else if (strcmp(key, "errno") == 0) {
            /* "none": the rule only slows the calls it fires on. */
            r->err = strcmp(value, "none") == 0 ? -1 : errno_of(value);
            if (r->err == 0) {
                return 0;
            }
        } else if (strcmp(key, "after") == 0) {
            if (!parse_count(value, &r->after_calls)) {
                return 0;
            }
        } else if (strcmp(key, "bytes") == 0) {
            if (!parse_count(value, &r->after_bytes)) {
                return 0;
            }
        } else if (strcmp(key, "delay") == 0) {
            unsigned long long us = 0;
            /* The wait is in microseconds, so the longest one accepted is ten seconds. */
            if (!parse_count(value, &us) || us > 10000000ull) {
                return 0;
            }
            r->delay_us = (unsigned long)us;
        } else if (strcmp(key, "signal") == 0) {
            r->signal = signal_of(value);
            if (r->signal == 0) {
                return 0;
            }
        } else if (strcmp(key, "mode") == 0) {
            if (strcmp(value, "once") == 0) {
                r->mode = MODE_ONCE;
            } else if (strcmp(value, "always") == 0) {
                r->mode = MODE_ALWAYS;
            } else {
                return 0;
            }
        } else {
            return 0;
        }
        if (!comma) {
            break;
        }
        p = comma + 1;
    }
    /* Without "call=" the rule could match nothing, so it counts as unreadable. */
    return r->call_count > 0;
}

/* Runs once, through pthread_once. RTLD_NEXT finds the definition after this library in the search
   order, that is, the function this one hides. The lookups come first because opening the log
   needs real_open and a complaint needs real_write. */
static void init(void) {
    real_write = (write_fn)dlsym(RTLD_NEXT, "write");
    real_pwrite = (pwrite_fn)dlsym(RTLD_NEXT, "pwrite");
    real_pwrite64 = (pwrite_fn)dlsym(RTLD_NEXT, "pwrite64");
    real_read = (read_fn)dlsym(RTLD_NEXT, "read");
    real_pread = (pread_fn)dlsym(RTLD_NEXT, "pread");
    real_pread64 = (pread_fn)dlsym(RTLD_NEXT, "pread64");
    real_copy_file_range = (cfr_fn)dlsym(RTLD_NEXT, "copy_file_range");
    real_rename = (rename_fn)dlsym(RTLD_NEXT, "rename");
    real_renameat = (renameat_fn)dlsym(RTLD_NEXT, "renameat");
    real_renameat2 = (renameat2_fn)dlsym(RTLD_NEXT, "renameat2");
    real_linkat = (linkat_fn)dlsym(RTLD_NEXT, "linkat");
    real_fsync = (fd_fn)dlsym(RTLD_NEXT, "fsync");
    real_fdatasync = (fd_fn)dlsym(RTLD_NEXT, "fdatasync");
    real_syncfs = (fd_fn)dlsym(RTLD_NEXT, "syncfs");
    real_open = (open_fn)dlsym(RTLD_NEXT, "open");
    real_open64 = (open_fn)dlsym(RTLD_NEXT, "open64");
    real_openat = (openat_fn)dlsym(RTLD_NEXT, "openat");
    real_openat64 = (openat_fn)dlsym(RTLD_NEXT, "openat64");
    real_mkdir = (mkdir_fn)dlsym(RTLD_NEXT, "mkdir");
    real_mkdirat = (mkdirat_fn)dlsym(RTLD_NEXT, "mkdirat");
    real_futimens = (futimens_fn)dlsym(RTLD_NEXT, "futimens");
    real_syscall = (syscall_fn)dlsym(RTLD_NEXT, "syscall");
    real_access = (access_fn)dlsym(RTLD_NEXT, "access");

    const char* log = getenv("CLIPFAULT_LOG");
    if (log && *log && real_open) {
        /* O_APPEND puts a line at the end even when several processes share the log, and O_CLOEXEC
           keeps the descriptor from programs started by exec. */
        g_log_fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        /* Clear of the low descriptors: a program started with its standard input closed
         * must get descriptor 0 for its own first file, as it would without the shim. */
        if (g_log_fd >= 0 && g_log_fd < 64) {
            /* Takes the lowest free descriptor from 64 up. If there is none the result is -1, and
               the run goes on without a log. */
            int high = fcntl(g_log_fd, F_DUPFD_CLOEXEC, 64);
            close(g_log_fd);
            g_log_fd = high;
        }
    }
    const char* rules = getenv("CLIPFAULT_RULES");
    if (!rules) {
        /* With no rules any_rule_for returns 0 for any name, so the wrappers just pass their calls
           on. */
        return;
    }
    /* A rule that cannot be read ends the program: a test that believes a fault is in
     * place when none is would pass for the wrong reason. */
    static char copy[MAX_RULES * MAX_TEXT];
    if (strlen(rules) >= sizeof copy) {
        complain("CLIPFAULT_RULES is too long", "");
        _exit(99);
    }
    /* strtok_r writes into the text it splits, and getenv returns the environment's own string, so
       work on a copy. */
    strcpy(copy, rules);
    char* save = NULL;
    /* Rules are split at semicolons and newlines, so a path pattern can hold neither. Empty pieces
       are skipped, so a trailing semicolon does no harm. */
    for (char* t = strtok_r(copy, ";\n", &save); t; t = strtok_r(NULL, ";\n", &save)) {
        static char text[MAX_RULES * MAX_TEXT];
        /* parse_rule cuts t up, so the rule is kept whole here for the message. */
        strcpy(text, t);
        /* The count is tested first, so that a seventeenth rule is refused before anything is
           written past the end of g_rules. */
        if (g_rule_count == MAX_RULES || !parse_rule(t, &g_rules[g_rule_count])) {
            complain("bad rule in CLIPFAULT_RULES", text);
            /* _exit runs no exit handlers of a program that may have barely started. */
            _exit(99);
        }
        ++g_rule_count;
    }
}

/* Threads that arrive while init is running wait for it to finish, so none sees half-parsed rules
   or a null real_ pointer. */
static void ensure_init(void) {
    pthread_once(&g_once, init);
}

/* The names in a rule are patterns too: "pwrite*" covers both pwrite and pwrite64, while "pwrite"
   covers only the first. */
static int call_matches(const struct rule* r, const char* call) {
    for (int i = 0; i < r->call_count; ++i) {
        if (fnmatch(r->calls[i], call, 0) == 0) {
            return 1;
        }
    }
    return 0;
}

/* A cheap test without the lock, made before a path is worked out. A spent rule still counts here;
   decide is what skips it. */
static int any_rule_for(const char* call) {
    for (int i = 0; i < g_rule_count; ++i) {
        if (call_matches(&g_rules[i], call)) {
            return 1;
        }
    }
    return 0;
}

static void fd_path(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    /* readlink adds no NUL, so one byte is kept for it. On failure the result is an empty string,
       which the default pattern "*" still matches. */
    ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? (size_t)n : 0] = '\0';
}

/* The absolute form of a path given relative to a directory descriptor, without resolving
 * links or dots: what a pattern written by a test expects to see. */
static void at_path(int dirfd, const char* path, char* out, size_t size) {
    if (!path) {
        out[0] = '\0';
        return;
    }
    /* An absolute path ignores the directory descriptor, as it does in the kernel's own calls. */
    if (path[0] == '/') {
        snprintf(out, size, "%s", path);
        return;
    }
    char dir[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (!getcwd(dir, sizeof dir)) {
            dir[0] = '\0';
        }
    } else {
        fd_path(dirfd, dir, sizeof dir);
    }
    /* Dots stay as given: "../b" from /a becomes "/a/../b", which the pattern "/b" does not match. */
    snprintf(out, size, "%s/%s", dir, path);
}

/* One line of the fault log: the call, what the rule did to it (an errno's number, or
 * "SIG" and the signal's number), the path that matched. */
static void log_fault(const char* call, const char* path, const char* prefix, int what) {
    if (g_log_fd < 0) {
        return;
    }
    char line[PATH_MAX + 96];
    int n = snprintf(line, sizeof line, "%s %s%d %s\n", call, prefix, what, path);
    if (n > 0) {
        size_t len = (size_t)n < sizeof line ? (size_t)n : sizeof line - 1;
        ssize_t ignored = real_write(g_log_fd, line, len);
        (void)ignored;
    }
}

/* The decision for one call: err 0 passes it, with allowed, for a call that moves data,
 * cut down to what may still pass; charged is the rule whose byte budget paid for it. */
struct verdict {
    int err;
    int signal;
    unsigned long delay_us;
    size_t allowed;
    /* Points into g_rules, so it stays valid after the lock is released. NULL whenever err is set. */
    struct rule* charged;
};

static int path_hit(const struct rule* r, const char* a, const char* b) {
    return fnmatch(r->path, a, 0) == 0 || (b && fnmatch(r->path, b, 0) == 0);
}

/* Sends sig to the whole process and waits until a thread has taken it (at most ten
 * seconds): a thread that blocks it (a program's worker) goes on only once the program's
 * handler runs elsewhere; one that does not takes it before kill() returns. */
static void send_signal(int sig) {
    kill(getpid(), sig);
    /* 100000 rounds of 100 microseconds make up the ten seconds. */
    for (int i = 0; i < 100000; ++i) {
        sigset_t pending;
        if (sigpending(&pending) != 0 || !sigismember(&pending, sig)) {
            return;
        }
        usleep(100);
    }
}

/* Walks the rules in order. A matching rule either counts the call and lets it through or fires,
   and the first one that fires with an errno ends the walk. Example with bytes=10 and writes of 4:
   two pass whole (seen 4, then 8), the third is cut to 2, and the fourth finds the budget used up
   and fails. bytes is 0 for calls that move no data. */
static struct verdict decide(const char* call, const char* a, const char* b, size_t bytes) {
    struct verdict v = {0, 0, 0, bytes, NULL};
    /* Paths and patterns never change after start-up: calls no rule is after (the
     * program's own transcript writes in a signal handler among them) never wait for the
     * lock. */
    int wanted = 0;
    for (int i = 0; i < g_rule_count && !wanted; ++i) {
        wanted = call_matches(&g_rules[i], call) && path_hit(&g_rules[i], a, b);
    }
    if (!wanted) {
        return v;
    }
    pthread_mutex_lock(&g_lock);
    for (int i = 0; i < g_rule_count; ++i) {
        struct rule* r = &g_rules[i];
        if (r->spent || !call_matches(r, call) || !path_hit(r, a, b)) {
            continue;
        }
        if (r->seen_calls < r->after_calls) {
            r->seen_calls++;
            /* Bytes of these calls use up the budget too: with after=1 and bytes=10, a first write
               of 8 leaves 2 for the next. */
            r->seen_bytes += bytes;
            continue;
        }
        /* A call without bytes skips the budget, so such a call fires the rule even when part of
           it is left. */
        if (r->seen_bytes < r->after_bytes && bytes > 0) {
            unsigned long long left = r->after_bytes - r->seen_bytes;
            /* left is at least 1 here, so a read is never cut to 0 bytes, which its caller would
               take for the end of the file. */
            if (v.allowed > left) {
                v.allowed = (size_t)left;
            }
            r->seen_calls++;
            /* Charged before the call is made, so that another thread deciding meanwhile cannot
               spend the same bytes; settle corrects it afterwards. */
            r->seen_bytes += v.allowed;
            v.charged = r;
            continue;
        }
        r->seen_calls++;
        if (r->mode == MODE_ONCE) {
            /* Set under the lock, so of several threads arriving together only one gets the fault. */
            r->spent = 1;
        }
        v.delay_us = r->delay_us;
        /* Logs the first path unless only the second one matched, as with a rename onto a watched
           name. */
        const char* matched = b && fnmatch(r->path, a, 0) != 0 ? b : a;
        if (r->signal) {
            v.signal = r->signal;
            log_fault(call, matched, "SIG", r->signal);
        }
        /* This rule only slows or signals, so later rules still get their say on the same call. */
        if (r->err < 0) {
            continue;
        }
        if (v.charged) {
            /* The call will not be made and its wrapper returns before settle, so the charge is
               taken back here. */
            v.charged->seen_bytes -= v.allowed;
            v.charged = NULL;
        }
        v.err = r->err;
        log_fault(call, matched, "", v.err);
        break;
    }
    pthread_mutex_unlock(&g_lock);
    /* Done after the unlock: a handler run by the signal may make wrapped calls that need the
       lock, and other threads should not be held up by the wait. */
    if (v.signal) {
        send_signal(v.signal);
    }
    if (v.delay_us) {
        usleep((useconds_t)v.delay_us);
    }
    return v;
}

/* A call that moved less than it was allowed gives the difference back to its budget. */
static void settle(const struct verdict* v, ssize_t done) {
    if (!v->charged) {
        return;
    }
    size_t used = done > 0 ? (size_t)done : 0;
    if (used < v->allowed) {
        pthread_mutex_lock(&g_lock);
        v->charged->seen_bytes -= v->allowed - used;
        pthread_mutex_unlock(&g_lock);
    }
}

static struct verdict decide_fd(const char* call, int fd, size_t bytes) {
    char path[PATH_MAX];
    fd_path(fd, path, sizeof path);
    return decide(call, path, NULL, bytes);
}

/* The verdict when no rule names the call: the full count and no charged rule, so settle returns
   without taking the lock. */
static struct verdict pass(size_t bytes) {
    struct verdict v = {0, 0, 0, bytes, NULL};
    return v;
}

/* The body of the single-descriptor data calls. real_call is pasted in as text, so it is evaluated
   after v exists and can use v.allowed. errno is saved around settle, whose lock calls must not
   disturb what the real call left there. */
#define DATA_CALL(name, fd, count, real_call)                                         \
    ensure_init();                                                                    \
    struct verdict v = any_rule_for(name) ? decide_fd(name, fd, count) : pass(count); \
    if (v.err) {                                                                      \
        errno = v.err;                                                                \
        return -1;                                                                    \
    }                                                                                 \
    ssize_t done = real_call;                                                         \
    int saved = errno;                                                                \
    settle(&v, done);                                                                 \
    errno = saved;                                                                    \
    return done;

ssize_t write(int fd, const void* buf,
              size_t count){DATA_CALL("write", fd, count, real_write(fd, buf, v.allowed))}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset){
    DATA_CALL("pwrite", fd, count, real_pwrite(fd, buf, v.allowed, offset))}

/* Answers to its own name: programs built with 64-bit file offsets may call this instead of
   pwrite, and a rule for plain "pwrite" does not match it. */
ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset){
    DATA_CALL("pwrite64", fd, count, real_pwrite64(fd, buf, v.allowed, offset))}

ssize_t read(int fd, void* buf,
             size_t count){DATA_CALL("read", fd, count, real_read(fd, buf, v.allowed))}

ssize_t pread(int fd, void* buf, size_t count,
              off_t offset){DATA_CALL("pread", fd, count, real_pread(fd, buf, v.allowed, offset))}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset){
    DATA_CALL("pread64", fd, count, real_pread64(fd, buf, v.allowed, offset))}

ssize_t copy_file_range(int in, off_t* in_off, int out, off_t* out_off, size_t len,
                        unsigned int flags) {
    ensure_init();
    struct verdict v = pass(len);
    if (any_rule_for("copy_file_range")) {
        char a[PATH_MAX], b[PATH_MAX];
        fd_path(in, a, sizeof a);
        fd_path(out, b, sizeof b);
        /* Either end may match the pattern, and the bytes are counted once for the pair. */
        v = decide("copy_file_range", a, b, len);
    }
    if (v.err) {
        errno = v.err;
        return -1;
    }
    ssize_t done = real_copy_file_range(in, in_off, out, out_off, v.allowed, flags);
    int saved = errno;
    settle(&v, done);
    errno = saved;
    return done;
}

/* Returns the errno to fail with, or 0 to go on. Any signal or wait has already happened inside
   decide. With no bytes nothing is charged, so settle is not needed. */
static int fail_two(const char* call, int dir_a, const char* a, int dir_b, const char* b) {
    if (!any_rule_for(call)) {
        return 0;
    }
    char pa[PATH_MAX], pb[PATH_MAX];
    at_path(dir_a, a, pa, sizeof pa);
    at_path(dir_b, b, pb, sizeof pb);
    return decide(call, pa, pb, 0).err;
}

int rename(const char* from, const char* to) {
    ensure_init();
    int err = fail_two("rename", AT_FDCWD, from, AT_FDCWD, to);
    if (err) {
        errno = err;
        return -1;
    }
    return real_rename(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    ensure_init();
    int err = fail_two("renameat", from_dir, from, to_dir, to);
    if (err) {
        errno = err;
        return -1;
    }
    return real_renameat(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    ensure_init();
    int err = fail_two("renameat2", from_dir, from, to_dir, to);
    if (err) {
        errno = err;
        return -1;
    }
    return real_renameat2(from_dir, from, to_dir, to, flags);
}

/* Declared early because linkat uses it before its definition. */
static int fail_path(const char* call, int dirfd, const char* path);

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    ensure_init();
    /* A link of an open descriptor by itself answers to its own name first. */
    int err = (flags & AT_EMPTY_PATH) && !from[0] ? fail_path("flink", to_dir, to) : 0;
    if (!err) {
        err = fail_two("linkat", from_dir, from, to_dir, to);
    }
    if (err) {
        errno = err;
        return -1;
    }
    return real_linkat(from_dir, from, to_dir, to, flags);
}

/* For calls that take just a descriptor. A rule that only delays does so before the real call,
   which then runs as usual. */
#define FD_CALL(name, fd, real_fn)                 \
    ensure_init();                                 \
    if (any_rule_for(name)) {                      \
        struct verdict v = decide_fd(name, fd, 0); \
        if (v.err) {                               \
            errno = v.err;                         \
            return -1;                             \
        }                                          \
    }                                              \
    return real_fn(fd);

/* Like FD_CALL, but takes the real call as text, for functions with more arguments than the
   descriptor. */
#define FD_CALL_ARGS(name, fd, real_call)          \
    ensure_init();                                 \
    if (any_rule_for(name)) {                      \
        struct verdict v = decide_fd(name, fd, 0); \
        if (v.err) {                               \
            errno = v.err;                         \
            return -1;                             \
        }                                          \
    }                                              \
    return real_call;

int fsync(int fd) {
    FD_CALL("fsync", fd, real_fsync)
}

int fdatasync(int fd) {
    FD_CALL("fdatasync", fd, real_fdatasync)
}

int syncfs(int fd) {
    FD_CALL("syncfs", fd, real_syncfs)
}

/* The one-path form of fail_two, with the same return values. */
static int fail_path(const char* call, int dirfd, const char* path) {
    if (!any_rule_for(call)) {
        return 0;
    }
    char p[PATH_MAX];
    at_path(dirfd, path, p, sizeof p);
    return decide(call, p, NULL, 0).err;
}

/* The mode argument is there only when the flags create a file. */
#define OPEN_CALL(name, dirfd, path, flags, real_call)                                      \
    ensure_init();                                                                          \
    mode_t mode = 0;                                                                        \
    if ((flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE) {                        \
        va_list ap;                                                                         \
        va_start(ap, flags);                                                                \
        mode = (mode_t)va_arg(ap, int);                                                     \
        va_end(ap);                                                                         \
    }                                                                                       \
    int err = (flags & __O_TMPFILE) == __O_TMPFILE ? fail_path("tmpfile", dirfd, path) : 0; \
    if (!err) {                                                                             \
        err = fail_path(name, dirfd, path);                                                 \
    }                                                                                       \
    if (err) {                                                                              \
        errno = err;                                                                        \
        return -1;                                                                          \
    }                                                                                       \
    return real_call;

/* mode comes from the macro and is 0 when the flags create nothing. An unnamed temporary file is
   offered to "tmpfile" rules first, with its folder as the path, and then to rules for "open". */
int open(const char* path, int flags, ...) {
    OPEN_CALL("open", AT_FDCWD, path, flags, real_open(path, flags, mode))
}

int open64(const char* path, int flags, ...) {
    OPEN_CALL("open64", AT_FDCWD, path, flags, real_open64(path, flags, mode))
}

/* A relative path is completed from the folder behind dirfd, so patterns see the same absolute
   form as for open. */
int openat(int dirfd, const char* path, int flags, ...) {
    OPEN_CALL("openat", dirfd, path, flags, real_openat(dirfd, path, flags, mode))
}

int openat64(int dirfd, const char* path, int flags, ...) {
    OPEN_CALL("openat64", dirfd, path, flags, real_openat64(dirfd, path, flags, mode))
}

int mkdir(const char* path, mode_t mode) {
    ensure_init();
    int err = fail_path("mkdir", AT_FDCWD, path);
    if (err) {
        errno = err;
        return -1;
    }
    return real_mkdir(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
    ensure_init();
    int err = fail_path("mkdirat", dirfd, path);
    if (err) {
        errno = err;
        return -1;
    }
    return real_mkdirat(dirfd, path, mode);
}

int access(const char* path, int mode) {
    ensure_init();
    int err = fail_path("access", AT_FDCWD, path);
    if (err) {
        errno = err;
        return -1;
    }
    return real_access(path, mode);
}

int futimens(int fd, const struct timespec times[2]) {
    FD_CALL_ARGS("futimens", fd, real_futimens(fd, times))
}

/* Of the calls made through syscall() only openat2 is seen (as "openat2", its path made
 * absolute against its folder): failing it with ENOSYS stands for a kernel without it. */
long syscall(long number, ...) {
    va_list ap;
    va_start(ap, number);
    long a[6];
    /* Linux system calls take at most six arguments, so six are read and handed on whatever the
       number is. */
    for (int i = 0; i < 6; ++i) {
        a[i] = va_arg(ap, long);
    }
    va_end(ap);
    ensure_init();
#ifdef SYS_openat2
    if (number == SYS_openat2) {
        /* For openat2 the first argument is the folder's descriptor and the second the path. */
        int err = fail_path("openat2", (int)a[0], (const char*)a[1]);
        if (err) {
            errno = err;
            return -1;
        }
    }
#endif
    /* The real function sets errno and returns -1 by itself, so its result goes back unchanged. */
    return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
