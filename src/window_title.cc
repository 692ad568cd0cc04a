/*
 * Puts a track's name on this process's windows on the X display, from one detached thread that
 * owns the connection. Both entry points go through `ask`, which stores the title, counts the
 * request and starts the thread the first time. `serve` sees the count change, copies the title
 * under the lock, and talks to the X server without it. For each request it searches the window
 * tree again and again for about three seconds, as the window may appear after the request does.
 */
#include "window_title.h"

#include <dlfcn.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// libxcb and its X-Resource extension, loaded on the titling thread when a
// picture first shows: linked in, they and the libraries they need would
// cost every start, most of which show no picture.
#define TARVOLIN_XCB_CALLS(X)                                            \
  X(xcb_connect, connect)                                                \
  X(xcb_connection_has_error, has_error)                                 \
  X(xcb_disconnect, disconnect)                                          \
  X(xcb_flush, flush)                                                    \
  X(xcb_get_setup, get_setup)                                            \
  X(xcb_setup_roots_iterator, roots)                                     \
  X(xcb_intern_atom, intern_atom)                                        \
  X(xcb_intern_atom_reply, intern_atom_reply)                            \
  X(xcb_query_tree, query_tree)                                          \
  X(xcb_query_tree_reply, query_tree_reply)                              \
  X(xcb_query_tree_children, tree_children)                              \
  X(xcb_query_tree_children_length, tree_children_length)                \
  X(xcb_change_property, change_property)

// Listed apart from the core calls because these are looked up in a library of their own,
// libxcb-res.
#define TARVOLIN_XCB_RES_CALLS(X)                                        \
  X(xcb_res_query_client_ids, query_client_ids)                          \
  X(xcb_res_query_client_ids_reply, query_client_ids_reply)              \
  X(xcb_res_query_client_ids_ids_iterator, client_ids)                   \
  X(xcb_res_client_id_value_next, next_client_id)                        \
  X(xcb_res_client_id_value_value, client_id_value)                      \
  X(xcb_res_client_id_value_value_length, client_id_value_length)

// One pointer for each listed call, its type taken from the header's declaration; decltype does
// not evaluate the function, so nothing here needs linking to it.
struct xcb_calls {
#define TARVOLIN_XCB_FIELD(function, field) decltype(&function) field;
  TARVOLIN_XCB_CALLS(TARVOLIN_XCB_FIELD)
  TARVOLIN_XCB_RES_CALLS(TARVOLIN_XCB_FIELD)
#undef TARVOLIN_XCB_FIELD
};

xcb_calls xcb;  // filled by the titling thread alone, before it uses it

// Both libraries stay open, as the pointers into them are used for as long as the thread runs. A
// false result can leave `xcb` partly filled, so nothing may be called through it then.
bool load_xcb() {
  void* core = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  void* res = core ? dlopen("libxcb-res.so.0", RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!res) return false;
// One list entry gives both the symbol's name and the pointer's type, so the two cannot disagree.
#define TARVOLIN_XCB_LOAD(library, function, field)                                  \
  xcb.field = reinterpret_cast<decltype(xcb.field)>(dlsym(library, #function));     \
  if (!xcb.field) return false;
#define TARVOLIN_XCB_CORE(function, field) TARVOLIN_XCB_LOAD(core, function, field)
#define TARVOLIN_XCB_RES(function, field) TARVOLIN_XCB_LOAD(res, function, field)
  TARVOLIN_XCB_CALLS(TARVOLIN_XCB_CORE)
  TARVOLIN_XCB_RES_CALLS(TARVOLIN_XCB_RES)
#undef TARVOLIN_XCB_RES
#undef TARVOLIN_XCB_CORE
#undef TARVOLIN_XCB_LOAD
  return true;
}

// libVLC makes its window a moment after the picture starts: it is looked
// for this often, this many times.
const auto look_every = std::chrono::milliseconds(100);
const int looks = 30;

// Shared with the titling thread, which is never joined: never destroyed.
struct titling {
  std::mutex lock;
  std::condition_variable asked;
  std::string title;
  unsigned asks = 0;  // one more for each request
  bool started = false;
};
titling& shared = *new titling;

// The 0 asks the server to create the atom when it does not exist yet. Replies are allocated by
// xcb and are the caller's to free, here and below.
xcb_atom_t atom(xcb_connection_t* x, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb.intern_atom_reply(x, xcb.intern_atom(x, 0, static_cast<uint16_t>(strlen(name)), name),
                            nullptr);
  xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  free(reply);
  return found;
}

// The resource bases of this process's connections: every window a
// connection makes has an id within its base.
std::vector<uint32_t> own_bases(xcb_connection_t* x) {
  std::vector<uint32_t> bases;
  // Client 0 stands for all clients of the server; the mask asks for the process id of each local
  // one.
  xcb_res_client_id_spec_t all = {0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  xcb_res_query_client_ids_reply_t* reply =
      xcb.query_client_ids_reply(x, xcb.query_client_ids(x, 1, &all), nullptr);
  if (!reply) return bases;
  for (auto it = xcb.client_ids(reply); it.rem; xcb.next_client_id(&it)) {
    // An entry without a value has no process id to read below.
    if (xcb.client_id_value_length(it.data) < 1) continue;
    const auto& [id, length] = *it.data;
    if (*xcb.client_id_value(it.data) == static_cast<uint32_t>(getpid()))
      bases.push_back(id.client);
  }
  free(reply);
  return bases;
}

// The top-level windows of this process: children of the root, or of a
// window manager's frame around them.
std::vector<xcb_window_t> own_windows(xcb_connection_t* x, xcb_window_t root) {
  std::vector<xcb_window_t> found;
  std::vector<uint32_t> bases = own_bases(x);
  if (bases.empty()) return found;
  // A window id is its connection's base plus bits within this mask: with a mask of 0x1fffff,
  // window 0x3a00007 belongs to base 0x3a00000.
  uint32_t mask = xcb.get_setup(x)->resource_id_mask;
  auto ours = [&](xcb_window_t w) {
    for (uint32_t base : bases)
      if ((w & ~mask) == base) return true;
    return false;
  };
  // A window can go away between being listed and being asked about; there is then no reply, and
  // it counts as having no children. The ids lie inside the reply, so they are copied before it is
  // freed.
  auto children = [&](xcb_window_t parent) {
    std::vector<xcb_window_t> list;
    xcb_query_tree_reply_t* tree = xcb.query_tree_reply(x, xcb.query_tree(x, parent), nullptr);
    if (!tree) return list;
    xcb_window_t* first = xcb.tree_children(tree);
    list.assign(first, first + xcb.tree_children_length(tree));
    free(tree);
    return list;
  };
  for (xcb_window_t top : children(root)) {
    if (ours(top)) {
      found.push_back(top);
      continue;
    }
    // Someone else's window may be a frame around one of ours, so its children are looked at too,
    // but nothing deeper.
    for (xcb_window_t framed : children(top))
      if (ours(framed)) found.push_back(framed);
  }
  return found;
}

void title_windows(xcb_connection_t* x, xcb_window_t root, const std::string& title,
                   xcb_atom_t net_name, xcb_atom_t utf8) {
  for (xcb_window_t w : own_windows(x, root)) {
    // The length is in bytes, not characters, which matches the format of 8 bits in both calls.
    uint32_t length = static_cast<uint32_t>(title.size());
    xcb.change_property(x, XCB_PROP_MODE_REPLACE, w, net_name, utf8, 8, length, title.data());
    xcb.change_property(x, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, utf8, 8, length,
                        title.data());
  }
  // xcb buffers requests, and a property change has no reply to wait for: without the flush the
  // titles could sit unsent.
  xcb.flush(x);
}

void serve() {
  if (!load_xcb()) return;
  xcb_connection_t* x = xcb.connect(nullptr, nullptr);
  // xcb_connect returns a connection object even when it fails, so the error is asked for, and the
  // object released all the same.
  if (xcb.has_error(x)) {
    xcb.disconnect(x);
    return;
  }
  xcb_window_t root = xcb.roots(xcb.get_setup(x)).data->root;
  xcb_atom_t net_name = atom(x, "_NET_WM_NAME");
  xcb_atom_t utf8 = atom(x, "UTF8_STRING");
  unsigned done = 0;
  int left = 0;  // looks left for the last request
  std::string title;
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(shared.lock);
      // Sleeps without limit only when no looks are left. Comparing counts means a request made
      // while the windows were being titled is not missed; of several made meanwhile, the last
      // title is the one used.
      if (left == 0) shared.asked.wait(guard, [&] { return shared.asks != done; });
      if (shared.asks != done) {
        done = shared.asks;
        title = shared.title;
        left = looks;
      }
    }
    if (xcb.has_error(x)) break;  // the display went away
    // Done without the lock, so a slow server holds up this thread and not a caller in `ask`.
    title_windows(x, root, title, net_name, utf8);
    --left;
    std::unique_lock<std::mutex> guard(shared.lock);
    // A new request cuts the pause short, and the next round then takes its title and starts again
    // from `looks`.
    shared.asked.wait_for(guard, look_every, [&] { return shared.asks != done; });
  }
  xcb.disconnect(x);
}

// A null `title` keeps the stored one and only asks for a new round of looks. The count changes
// under the lock, as the thread's wait conditions read it there.
void ask(const std::string* title) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) return;
  std::lock_guard<std::mutex> guard(shared.lock);
  if (title) shared.title = *title;
  ++shared.asks;
  if (!shared.started) {
    shared.started = true;
    try {
      std::thread(serve).detach();
    } catch (const std::system_error&) {
    }
  }
  shared.asked.notify_all();
}

}  // namespace

void window_title_set(const std::string& title) { ask(&title); }

void window_title_again() { ask(nullptr); }
