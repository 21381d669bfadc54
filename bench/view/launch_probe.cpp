// A whole viewer process as a user meets it, for any viewer: forks the
// command, polls the X screen every few milliseconds until a marker shows
// (a horizontal run of one colour, such as the red rule on page 1 of the
// benchmark document, which only sharp page pixels show: the blurred
// preview and the thumbnails blend it with white), then waits for the
// process to go idle and reads its memory and CPU. With --drag it then
// drags the viewer's vertical scroll bar from the top to the bottom, waits
// for idle again and reads the peak memory and the whole run's CPU.
//
//   zv-bench-launch [options] -- COMMAND [ARGS...]
//     --marker R,G,B   colour to find (default 230,26,26)
//     --tolerance N    per channel (default 24)
//     --run N          pixels in one row (default 120)
//     --drag X         drag the scroll bar X px left of the window's right edge
//     --drag-top Y     start the drag Y px below the window's top (default 140)
//     --drag-bottom Y  end it Y px above the window's bottom (default 8)
//     --drag-seconds S duration of the drag (default 20)
//     --shot FILE      the screen as a PPM once the marker shows
//     --size WxH       resize the viewer's window to this as soon as it maps
//     --smaps FILE     a copy of /proc/PID/smaps at the end
//     --timeout S      give up after S seconds (default 60)
// Prints one line of key=value pairs:
//   first_ms rss_open_kb cpu_open_s [hwm_kb cpu_s drag_frames] (milliseconds,
//   kB of VmRSS / VmHWM, seconds of utime + stime).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int r = 230, g = 26, b = 26;
  int tolerance = 24;
  int run = 120;
  std::optional<int> drag_x;
  int drag_top = 140;
  int drag_bottom = 8;
  double drag_seconds = 20;
  std::string shot;
  double timeout = 60;
  int width = 0, height = 0;  // the window resized to this once it shows
  std::string smaps;          // where to copy the process's memory map at the end
  std::vector<char*> command;
};

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The screen grabbed through shared memory: a full grab of the root
// window costs about a millisecond under Xvfb.
class ScreenGrab {
 public:
  explicit ScreenGrab(Display* d) : display_(d) {
    const int s = DefaultScreen(d);
    width_ = DisplayWidth(d, s);
    height_ = DisplayHeight(d, s);
    image_ = XShmCreateImage(d, DefaultVisual(d, s), static_cast<unsigned>(DefaultDepth(d, s)),
                             ZPixmap, nullptr, &info_, static_cast<unsigned>(width_),
                             static_cast<unsigned>(height_));
    info_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * height_,
                         IPC_CREAT | 0600);
    info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    info_.readOnly = False;
    XShmAttach(d, &info_);
    shmctl(info_.shmid, IPC_RMID, nullptr);
  }
  ~ScreenGrab() {
    XShmDetach(display_, &info_);
    XDestroyImage(image_);
    shmdt(info_.shmaddr);
  }
  bool grab() {
    return XShmGetImage(display_, DefaultRootWindow(display_), image_, 0, 0, AllPlanes) != 0;
  }
  // Red, green, blue of a pixel of a 24- or 32-bit TrueColor screen.
  void rgb(int x, int y, int& r, int& g, int& b) const {
    const auto* p = reinterpret_cast<const unsigned char*>(image_->data) +
                    static_cast<std::ptrdiff_t>(y) * image_->bytes_per_line + x * 4;
    b = p[0];
    g = p[1];
    r = p[2];
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  Display* display_;
  int width_ = 0, height_ = 0;
  XImage* image_ = nullptr;
  XShmSegmentInfo info_{};
};

bool near(const Options& o, int r, int g, int b) {
  return std::abs(r - o.r) <= o.tolerance && std::abs(g - o.g) <= o.tolerance &&
         std::abs(b - o.b) <= o.tolerance;
}

// A row holding `run` marker pixels in a row. Rows are sampled every run/2
// pixels first, so a frame without the colour costs little.
bool has_marker(const ScreenGrab& s, const Options& o) {
  const int stride = std::max(1, o.run / 2);
  int r = 0, g = 0, b = 0;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); x += stride) {
      s.rgb(x, y, r, g, b);
      if (!near(o, r, g, b)) continue;
      int left = x;
      while (left > 0) {
        s.rgb(left - 1, y, r, g, b);
        if (!near(o, r, g, b)) break;
        --left;
      }
      int right = x;
      while (right + 1 < s.width()) {
        s.rgb(right + 1, y, r, g, b);
        if (!near(o, r, g, b)) break;
        ++right;
      }
      if (right - left + 1 >= o.run) return true;
      x = right;
    }
  }
  return false;
}

void write_ppm(const ScreenGrab& s, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << s.width() << ' ' << s.height() << "\n255\n";
  int r = 0, g = 0, b = 0;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) {
      s.rgb(x, y, r, g, b);
      out.put(static_cast<char>(r)).put(static_cast<char>(g)).put(static_cast<char>(b));
    }
  }
}

long status_kb(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return 0;
}

// utime + stime of the process (all its threads), in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  // Fields after the name start at 3 (state); utime is 14, stime 15.
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atol(f.c_str());
    if (i == 15) stime = std::atol(f.c_str());
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool alive(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

// Waits until the process used under 2 % of a core over the last half
// second, for at most `limit` seconds.
void settle(pid_t pid, double limit) {
  const auto start = Clock::now();
  double before = cpu_seconds(pid);
  while (ms_since(start) < limit * 1000 && alive(pid)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double now = cpu_seconds(pid);
    if (now - before < 0.01) return;
    before = now;
  }
}

Window find_window(Display* d, Window w, pid_t pid, Atom net_wm_pid) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  XWindowAttributes attrs;
  if (XGetWindowProperty(d, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                         &data) == Success &&
      data != nullptr) {
    const bool ours = n == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    XFree(data);
    if (ours && XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable &&
        attrs.width > 100) {
      return w;
    }
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && found == 0; ++i) {
      found = find_window(d, children[i], pid, net_wm_pid);
    }
    if (children != nullptr) XFree(children);
  }
  return found;
}

// XTest is loaded at run time: only its shared library is on the machine.
struct FakeInput {
  using Motion = int (*)(Display*, int, int, int, unsigned long);
  using Button = int (*)(Display*, unsigned, Bool, unsigned long);
  Motion motion = nullptr;
  Button button = nullptr;
  bool load() {
    void* lib = dlopen("libXtst.so.6", RTLD_NOW);
    if (lib == nullptr) return false;
    motion = reinterpret_cast<Motion>(dlsym(lib, "XTestFakeMotionEvent"));
    button = reinterpret_cast<Button>(dlsym(lib, "XTestFakeButtonEvent"));
    return motion != nullptr && button != nullptr;
  }
};

// Presses on the scroll bar near the top, moves down to the bottom at
// 60 steps a second and lets go. Answers the steps taken.
int drag(Display* d, Window w, const Options& o) {
  FakeInput input;
  if (!input.load()) return -1;
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  const int px = x + a.width - *o.drag_x;
  const int top = y + o.drag_top;
  const int bottom = y + a.height - o.drag_bottom;
  const int steps = std::max(1, static_cast<int>(o.drag_seconds * 60));
  const auto pause = std::chrono::microseconds(16667);
  // Hovering first shows an overlay scroll bar.
  for (int i = 0; i < 10; ++i) {
    input.motion(d, -1, px - 10 + i, top, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(pause);
  }
  input.motion(d, -1, px, top, CurrentTime);
  XFlush(d);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  input.button(d, 1, True, CurrentTime);
  XFlush(d);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int i = 1; i <= steps; ++i) {
    input.motion(d, -1, px, top + (bottom - top) * i / steps, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(pause);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  input.button(d, 1, False, CurrentTime);
  XFlush(d);
  return steps;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--") {
      for (++i; i < argc; ++i) o.command.push_back(argv[i]);
      break;
    } else if (a == "--marker") {
      if (std::sscanf(next(), "%d,%d,%d", &o.r, &o.g, &o.b) != 3) return false;
    } else if (a == "--tolerance") {
      o.tolerance = std::atoi(next());
    } else if (a == "--run") {
      o.run = std::atoi(next());
    } else if (a == "--drag") {
      o.drag_x = std::atoi(next());
    } else if (a == "--drag-top") {
      o.drag_top = std::atoi(next());
    } else if (a == "--drag-bottom") {
      o.drag_bottom = std::atoi(next());
    } else if (a == "--drag-seconds") {
      o.drag_seconds = std::atof(next());
    } else if (a == "--shot") {
      o.shot = next();
    } else if (a == "--size") {
      if (std::sscanf(next(), "%dx%d", &o.width, &o.height) != 2) return false;
    } else if (a == "--smaps") {
      o.smaps = next();
    } else if (a == "--timeout") {
      o.timeout = std::atof(next());
    } else {
      return false;
    }
  }
  o.command.push_back(nullptr);
  return o.command.size() > 1 && o.run > 0;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 300 && alive(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (alive(pid)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

int run(Display* d, const Options& o) {
  ScreenGrab screen(d);
  screen.grab();
  if (has_marker(screen, o)) {
    std::fputs("zv-bench-launch: the marker is on the screen before the start\n", stderr);
    return 1;
  }
  const Atom net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);

  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(o.command[0], o.command.data());
    _exit(127);
  }
  bool seen = false;
  bool resized = o.width <= 0;
  while (ms_since(start) < o.timeout * 1000) {
    if (!resized) {
      if (const Window w = find_window(d, DefaultRootWindow(d), pid, net_wm_pid)) {
        XMoveResizeWindow(d, w, 0, 0, static_cast<unsigned>(o.width),
                          static_cast<unsigned>(o.height));
        XFlush(d);
        resized = true;
      }
    }
    if (screen.grab() && has_marker(screen, o)) {
      seen = true;
      break;
    }
    if (!alive(pid)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  const double first = ms_since(start);
  if (!o.shot.empty()) write_ppm(screen, o.shot);
  if (!seen) {
    std::fprintf(stderr, "zv-bench-launch: no marker after %.0f ms\n", first);
    stop(pid);
    return 1;
  }
  settle(pid, 30);
  std::printf("first_ms=%.0f rss_open_kb=%ld cpu_open_s=%.2f", first, status_kb(pid, "VmRSS:"),
              cpu_seconds(pid));
  int status = 0;
  if (o.drag_x) {
    const Window w = find_window(d, DefaultRootWindow(d), pid, net_wm_pid);
    const int steps = w != 0 ? drag(d, w, o) : -1;
    if (steps < 0) {
      std::fputs("\nzv-bench-launch: no window or no XTest to drag with\n", stderr);
      status = 1;
    } else {
      settle(pid, 60);
      std::printf(" hwm_kb=%ld rss_end_kb=%ld cpu_s=%.2f drag_frames=%d", status_kb(pid, "VmHWM:"),
                  status_kb(pid, "VmRSS:"), cpu_seconds(pid), steps);
      if (!o.shot.empty()) {
        screen.grab();
        write_ppm(screen, o.shot + ".end.ppm");
      }
    }
  }
  std::printf("\n");
  std::fflush(stdout);
  if (!o.smaps.empty()) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::ofstream(o.smaps) << in.rdbuf();
  }
  stop(pid);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fputs("usage: zv-bench-launch [options] -- COMMAND [ARGS...]\n", stderr);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr || !XShmQueryExtension(d)) {
    std::fputs("zv-bench-launch: no X display with shared memory\n", stderr);
    return 1;
  }
  const int status = run(d, o);
  XCloseDisplay(d);
  return status;
}
