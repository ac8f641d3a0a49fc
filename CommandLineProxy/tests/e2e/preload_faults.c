/* Preloaded into the CLI by end-to-end cases to provoke what a loaded or exhausted machine does. */
/* Plain C, so that sanitizer builds leave it uninstrumented and it needs no C++ runtime. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/*
 * VEK_PRELOAD_LATE_SPAWN=<file>: the converter's command starts only once the
 * CLI has opened its first socket (as when the launcher's thread is delayed on
 * a loaded machine), and that connect waits for the start. After the start the
 * file says which socket the CLI had open and which descriptors of the new
 * process refer to that same socket.
 *
 * VEK_PRELOAD_HOLD_CONNECT=<file>: the first connection attempt is made only
 * once <file> exists, so that a case can reach the converter first, or come to
 * listen after the CLI has looked at the port; <file>.asked is made as the wait
 * begins.
 *
 * VEK_PRELOAD_NO_THREADS=1: no thread can be created, as when a process limit
 * is reached.
 *
 * VEK_PRELOAD_SOCKET_FAILS=<n>: the first n TCP sockets (IPv4 or IPv6 stream
 * sockets) cannot be made, as when the system's table of open files is full
 * for a while (ENFILE). Other sockets, such as the netlink one that asks who
 * holds the port, are left alone.
 *
 * VEK_PRELOAD_NO_DESCRIPTOR_LEFT=1: no TCP socket can be made, as when the
 * process has reached its descriptor limit (EMFILE).
 *
 * VEK_PRELOAD_NO_SOCKET_DIAG=1: the kernel has no socket diagnostics over
 * netlink (a kernel built without them, or a sandbox that refuses netlink), so
 * who holds a connection can only be read from /proc/net.
 *
 * VEK_PRELOAD_HOLD_SOCKET_DIAG=<file>: the first socket for the kernel's
 * socket diagnostics (a question of who listens on the port or who holds a
 * connection) is made only once <file> exists, so that a case can change the
 * port before the question is asked; <file>.asked is made as the wait begins.
 * With VEK_PRELOAD_HOLD_SOCKET_DIAG_AFTER=connect, the first such socket made
 * after the CLI's first TCP connect is held instead (its question of who took
 * the connection); with ...=close, the first one made after it has closed a
 * TCP socket (its look at the port at the end of the run).
 *
 * VEK_PRELOAD_NO_PROC_NET=1: the kernel's TCP tables (/proc/net/tcp and
 * /proc/net/tcp6) cannot be opened (EACCES), as under a /proc that hides
 * them, however a program opens them.
 *
 * VEK_PRELOAD_NO_IPV6=1: the kernel's IPv6 table (/proc/net/tcp6) does not
 * exist (ENOENT), as on a kernel without IPv6.
 *
 * Each wait is bounded, so a case never hangs on a call that does not come.
 */

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int socket_opened = 0;
static int spawned = 0;
static char cli_socket[64];

enum { bound_seconds = 10 };

static void wait_for(const int* flag) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += bound_seconds;
    while (!*flag) {
        if (pthread_cond_timedwait(&changed, &lock, &until) == ETIMEDOUT) return;
    }
}

static void raise_flag(int* flag) {
    *flag = 1;
    pthread_cond_broadcast(&changed);
}

static void describe_descriptor(const char* link, char* name, size_t size) {
    const ssize_t length = readlink(link, name, size - 1);
    name[length > 0 ? (size_t)length : 0] = '\0';
}

static void report_inherited(pid_t child, const char* report_path) {
    FILE* report = fopen(report_path, "w");
    if (report == NULL) return;
    fprintf(report, "cli socket: %s\n", cli_socket);
    char directory_path[64];
    snprintf(directory_path, sizeof directory_path, "/proc/%d/fd", (int)child);
    DIR* directory = opendir(directory_path);
    if (directory != NULL) {
        struct dirent* entry;
        while ((entry = readdir(directory)) != NULL) {
            if (entry->d_name[0] == '.') continue;
            char link[PATH_MAX];
            char name[PATH_MAX];
            snprintf(link, sizeof link, "%s/%s", directory_path, entry->d_name);
            describe_descriptor(link, name, sizeof name);
            if (cli_socket[0] != '\0' && strcmp(name, cli_socket) == 0) {
                fprintf(report, "started command holds it as descriptor %s\n", entry->d_name);
            }
        }
        closedir(directory);
    }
    fclose(report);
}

/* Nothing tells this process when another one makes a file: it looks every few milliseconds. */
static void wait_for_file(const char* path) {
    const struct timespec pause = {0, 5 * 1000 * 1000};
    for (int looked = 0; looked < bound_seconds * 200 && access(path, F_OK) != 0; ++looked) nanosleep(&pause, NULL);
}

/* Read before the program starts and taken out of its environment, so that the
   converter the CLI starts never holds its own questions. */
static char hold_diagnostics[PATH_MAX];
static char hold_diagnostics_after[16];

__attribute__((constructor)) static void read_held_diagnostics(void) {
    const char* hold = getenv("VEK_PRELOAD_HOLD_SOCKET_DIAG");
    const char* after = getenv("VEK_PRELOAD_HOLD_SOCKET_DIAG_AFTER");
    if (hold != NULL) snprintf(hold_diagnostics, sizeof hold_diagnostics, "%s", hold);
    if (after != NULL) snprintf(hold_diagnostics_after, sizeof hold_diagnostics_after, "%s", after);
    unsetenv("VEK_PRELOAD_HOLD_SOCKET_DIAG");
    unsetenv("VEK_PRELOAD_HOLD_SOCKET_DIAG_AFTER");
}

/* What the CLI has done so far, for VEK_PRELOAD_HOLD_SOCKET_DIAG_AFTER. */
static int tcp_connected = 0;
static int tcp_closed = 0;
static int diagnostics_held = 0;

static int is_tcp_socket(int descriptor) {
    int domain = 0;
    int type = 0;
    socklen_t size = sizeof domain;
    if (getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0) return 0;
    size = sizeof type;
    if (getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &size) != 0) return 0;
    return (domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM;
}

static int connected_before = 0;

int connect(int descriptor, const struct sockaddr* address, socklen_t length) {
    int (*real)(int, const struct sockaddr*, socklen_t) = dlsym(RTLD_NEXT, "connect");
    const char* hold = getenv("VEK_PRELOAD_HOLD_CONNECT");
    if (hold != NULL) {
        pthread_mutex_lock(&lock);
        const int first = !connected_before;
        connected_before = 1;
        pthread_mutex_unlock(&lock);
        if (first) {
            char asked[PATH_MAX];
            snprintf(asked, sizeof asked, "%s.asked", hold);
            const int made = open(asked, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (made >= 0) close(made);
            wait_for_file(hold);
        }
    }
    if (hold_diagnostics[0] != '\0' && is_tcp_socket(descriptor)) {
        /* Marked before the call: a non-blocking connect goes on after it returns. */
        pthread_mutex_lock(&lock);
        tcp_connected = 1;
        pthread_mutex_unlock(&lock);
    }
    if (getenv("VEK_PRELOAD_LATE_SPAWN") != NULL) {
        pthread_mutex_lock(&lock);
        if (!socket_opened) {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
            describe_descriptor(link, cli_socket, sizeof cli_socket);
            raise_flag(&socket_opened);
            wait_for(&spawned);
        }
        pthread_mutex_unlock(&lock);
    }
    return real(descriptor, address, length);
}

int posix_spawn(pid_t* child, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const arguments[], char* const environment[]) {
    int (*real)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                char* const[]) = dlsym(RTLD_NEXT, "posix_spawn");
    const char* report_path = getenv("VEK_PRELOAD_LATE_SPAWN");
    if (report_path == NULL) return real(child, path, actions, attributes, arguments, environment);

    pthread_mutex_lock(&lock);
    wait_for(&socket_opened);
    pthread_mutex_unlock(&lock);
    /* glibc returns once the new process has run exec, so what it still holds
       after that is what it inherited. */
    const int result = real(child, path, actions, attributes, arguments, environment);
    if (result == 0) report_inherited(*child, report_path);
    pthread_mutex_lock(&lock);
    raise_flag(&spawned);
    pthread_mutex_unlock(&lock);
    return result;
}

static int socket_failures_left = 0;
static int no_descriptor_left = 0;

/* Read before the program starts and taken out of its environment: the converter
   that the CLI starts inherits the preloading, and must make its sockets as usual. */
__attribute__((constructor)) static void read_socket_failures(void) {
    const char* count = getenv("VEK_PRELOAD_SOCKET_FAILS");
    if (count != NULL) socket_failures_left = atoi(count);
    no_descriptor_left = getenv("VEK_PRELOAD_NO_DESCRIPTOR_LEFT") != NULL;
    unsetenv("VEK_PRELOAD_SOCKET_FAILS");
    unsetenv("VEK_PRELOAD_NO_DESCRIPTOR_LEFT");
}

static int take_socket_failure(void) {
    pthread_mutex_lock(&lock);
    const int fail = socket_failures_left > 0;
    if (fail) --socket_failures_left;
    pthread_mutex_unlock(&lock);
    return fail;
}

/* Whether this socket for the socket diagnostics is the one to hold. */
static int take_held_diagnostics(void) {
    const char* after = hold_diagnostics_after;
    pthread_mutex_lock(&lock);
    const int due = after[0] == '\0'                ? 1
                    : strcmp(after, "connect") == 0 ? tcp_connected
                    : strcmp(after, "close") == 0   ? tcp_closed
                                                    : 0;
    const int this_one = due && !diagnostics_held;
    if (this_one) diagnostics_held = 1;
    pthread_mutex_unlock(&lock);
    return this_one;
}

int close(int descriptor) {
    int (*real)(int) = dlsym(RTLD_NEXT, "close");
    if (hold_diagnostics[0] != '\0' && is_tcp_socket(descriptor)) {
        pthread_mutex_lock(&lock);
        tcp_closed = 1;
        pthread_mutex_unlock(&lock);
    }
    return real(descriptor);
}

int socket(int domain, int type, int protocol) {
    int (*real)(int, int, int) = dlsym(RTLD_NEXT, "socket");
    /* The type may carry SOCK_CLOEXEC and SOCK_NONBLOCK. */
    const int is_tcp =
        (domain == AF_INET || domain == AF_INET6) && (type & ~(SOCK_CLOEXEC | SOCK_NONBLOCK)) == SOCK_STREAM;
    if (is_tcp && take_socket_failure()) {
        errno = ENFILE;
        return -1;
    }
    if (is_tcp && no_descriptor_left) {
        errno = EMFILE;
        return -1;
    }
    /* A question held is held whether or not the diagnostics can then be asked. */
    const char* hold = hold_diagnostics;
    if (domain == AF_NETLINK && protocol == NETLINK_SOCK_DIAG && hold[0] != '\0' && take_held_diagnostics()) {
        char asked[PATH_MAX];
        snprintf(asked, sizeof asked, "%s.asked", hold);
        const int made = open(asked, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (made >= 0) close(made);
        wait_for_file(hold);
    }
    if (domain == AF_NETLINK && protocol == NETLINK_SOCK_DIAG && getenv("VEK_PRELOAD_NO_SOCKET_DIAG") != NULL) {
        errno = EPROTONOSUPPORT;
        return -1;
    }
    return real(domain, type, protocol);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = dlsym(RTLD_NEXT, "pthread_create");
    if (getenv("VEK_PRELOAD_NO_THREADS") != NULL) return EAGAIN;
    return real(thread, attributes, start, argument);
}

/* The error opening `path` fails with, or 0 where it opens as usual. */
static int hidden_table(const char* path) {
    static const char tables[] = "/proc/net/tcp";
    if (path == NULL || strncmp(path, tables, sizeof tables - 1) != 0) return 0;
    if (getenv("VEK_PRELOAD_NO_PROC_NET") != NULL) return EACCES;
    if (getenv("VEK_PRELOAD_NO_IPV6") != NULL && strcmp(path, "/proc/net/tcp6") == 0) return ENOENT;
    return 0;
}

/* The mode argument is there only where the flags ask for a new file. */
static mode_t mode_argument(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    if (hidden_table(path) != 0) {
        errno = hidden_table(path);
        return -1;
    }
    int (*real)(const char*, int, ...) = dlsym(RTLD_NEXT, "open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    if (hidden_table(path) != 0) {
        errno = hidden_table(path);
        return -1;
    }
    int (*real)(const char*, int, ...) = dlsym(RTLD_NEXT, "open64");
    return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    if (hidden_table(path) != 0) {
        errno = hidden_table(path);
        return -1;
    }
    int (*real)(int, const char*, int, ...) = dlsym(RTLD_NEXT, "openat");
    return real(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    if (hidden_table(path) != 0) {
        errno = hidden_table(path);
        return -1;
    }
    int (*real)(int, const char*, int, ...) = dlsym(RTLD_NEXT, "openat64");
    return real(directory, path, flags, mode);
}

/* The C library opens a stream's file inside itself, where the functions above are not asked. */
FILE* fopen(const char* path, const char* mode) {
    if (hidden_table(path) != 0) {
        errno = hidden_table(path);
        return NULL;
    }
    FILE* (*real)(const char*, const char*) = dlsym(RTLD_NEXT, "fopen");
    return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    if (hidden_table(path) != 0) {
        errno = hidden_table(path);
        return NULL;
    }
    FILE* (*real)(const char*, const char*) = dlsym(RTLD_NEXT, "fopen64");
    return real(path, mode);
}
