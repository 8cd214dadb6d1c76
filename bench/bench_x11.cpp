// bench_x11 MODE REPS PROGRAM... on an X server without a window manager.
//   startup:  time from starting PROGRAM to the map of its first top-level
//             window, taken from the server's MapNotify event
//   rss:      resident memory of PROGRAM one second after its first window maps
//   close:    PROGRAM is the lookup program: its About window is closed, then
//             the main window once it is up; time from the close request to
//             the exit
//   handover: PROGRAM is the lookup program: time from the About window's
//             close request to the map of the main window
// Prints the median in ms (startup, close, handover) or KiB (rss).
//
// bench_x11 pair-startup|pair-rss REPS A... -- B...: A and B run in turn, REPS
// pairs; prints "median A|median B|median of the pair ratios A/B".
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_common.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct X
{
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t protocols = 0, deleteWindow = 0;

    X()
    {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            std::fprintf(stderr, "bench_x11: no X display\n");
            std::exit(1);
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        protocols = atom("WM_PROTOCOLS");
        deleteWindow = atom("WM_DELETE_WINDOW");
        xcb_flush(c);
    }
    ~X() { xcb_disconnect(c); }
    xcb_atom_t atom(const char *name)
    {
        auto *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name),
                                        nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }
    std::string title(xcb_window_t w)
    {
        auto *r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        std::string t;
        if (r)
            t.assign(static_cast<const char *>(xcb_get_property_value(r)),
                     size_t(xcb_get_property_value_length(r)));
        std::free(r);
        return t;
    }
    // The next top-level window mapped, or 0 when the time runs out.
    xcb_window_t nextMap(int timeoutMs)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < until) {
            // Woken by the event itself, not by a poll interval.
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&fd, 1, 5);
            while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
                xcb_window_t w = 0;
                if ((e->response_type & ~0x80) == XCB_MAP_NOTIFY) {
                    auto *m = reinterpret_cast<xcb_map_notify_event_t *>(e);
                    if (!m->override_redirect)
                        w = m->window;
                }
                std::free(e);
                if (w)
                    return w;
            }
        }
        return 0;
    }
    void close(xcb_window_t w)
    {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w;
        m.type = protocols;
        m.data.data32[0] = deleteWindow;
        m.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&m));
        xcb_flush(c);
    }
    void focus(xcb_window_t w)
    {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
};

pid_t launch(char **argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    return pid;
}

long rssKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

void stop(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

// One measurement of a program: ms to its first window, or its RSS in KiB a
// second after; negative when no window came.
double measure(X &x, char **argv, bool rss)
{
    const auto start = Clock::now();
    const pid_t pid = launch(argv);
    const xcb_window_t first = x.nextMap(20000);
    const auto mapped = Clock::now();
    double value = -1;
    if (first) {
        if (rss) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            value = double(rssKiB(pid));
        } else {
            value = ms(start, mapped);
        }
    }
    stop(pid);
    return value;
}

int pairs(const std::string &mode, int reps, int argc, char **argv)
{
    std::vector<char *> a, b;
    bool second = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0 && !second)
            second = true;
        else
            (second ? b : a).push_back(argv[i]);
    }
    a.push_back(nullptr);
    b.push_back(nullptr);
    X x;
    std::vector<double> as, bs, ratios;
    for (int i = 0; i < reps; ++i) {
        const double va = measure(x, a.data(), mode == "pair-rss");
        const double vb = measure(x, b.data(), mode == "pair-rss");
        if (va < 0 || vb < 0) {
            std::fprintf(stderr, "bench_x11: no window\n");
            return 1;
        }
        as.push_back(va);
        bs.push_back(vb);
        ratios.push_back(va / vb);
    }
    std::printf("%.3f|%.3f|%.2f\n", median(as), median(bs), median(ratios));
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strncmp(argv[1], "pair-", 5) == 0)
        return pairs(argv[1], std::max(1, std::atoi(argv[2])), argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_x11 startup|rss|close REPS PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int reps = std::max(1, std::atoi(argv[2]));
    X x;
    std::vector<double> values;
    for (int i = 0; i < reps; ++i) {
        const auto start = Clock::now();
        const pid_t pid = launch(argv + 3);
        const xcb_window_t first = x.nextMap(20000);
        const auto mapped = Clock::now();
        if (!first) {
            stop(pid);
            std::fprintf(stderr, "bench_x11: no window\n");
            return 1;
        }
        if (mode == "startup") {
            values.push_back(ms(start, mapped));
            stop(pid);
        } else if (mode == "rss") {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            values.push_back(double(rssKiB(pid)));
            stop(pid);
        } else if (mode == "handover") {
            // Shown long enough to be seen, then closed: the main window
            // follows.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto asked = Clock::now();
            x.close(first);
            const xcb_window_t main = x.nextMap(20000);
            const auto shown = Clock::now();
            stop(pid);
            if (!main)
                return 1;
            values.push_back(ms(asked, shown));
        } else if (mode == "close") {
            // The About window first; then the main window comes up and is
            // given the focus, which starts the background download.
            x.close(first);
            const xcb_window_t main = x.nextMap(20000);
            if (!main) {
                stop(pid);
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            x.focus(main);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            const auto asked = Clock::now();
            x.close(main);
            int status = 0;
            waitpid(pid, &status, 0);
            values.push_back(ms(asked, Clock::now()));
        }
    }
    std::printf("%.3f\n", median(values));
    return 0;
}
