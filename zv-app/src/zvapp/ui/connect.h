// The one way to connect a signal or add an action whose handler belongs to
// an owner (a window, a tab's view, the application, a widget): the handler
// holds the owner weakly, runs only while the owner lives, and is released
// together with the signal's closure.
//
//   ui::connect(button, "clicked", view, [](const ViewPtr& v, GtkButton*) { … });
//   ui::connect(entry, "key-pressed", view,
//               [](const ViewPtr& v, GtkEventControllerKey*, guint key, guint, GdkModifierType)
//                   -> gboolean { … });
//   ui::add_action(G_ACTION_MAP(group), "close", window, [](const AppWindow& w) { … });
//
// The handler's first parameter is the locked owner (the shared record, or
// the GObject's pointer); the rest are the signal's own parameters without
// its user data. A handler may capture values (they live with the closure);
// a plain function of that shape does as well.
// When the owner is gone the signal gets a zero of the handler's return type.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>
#include <gtk/gtk.h>

#include <chrono>
#include <type_traits>
#include <utility>

#include "zvapp/ui/weak.h"

namespace zv::ui {
namespace detail {

template <class Method>
struct HandlerShape;
template <class C, class R, class Owner, class... Args>
struct HandlerShape<R (C::*)(Owner, Args...) const> {
  template <class Weak, class F>
  struct Binding {
    Weak owner;
    F fn;
    static R call(Args... args, gpointer data) {
      auto* self = static_cast<Binding*>(data);
      auto strong = lock_owner(self->owner);
      if (!strong) {
        if constexpr (std::is_void_v<R>) {
          return;
        } else {
          return R{};
        }
      }
      return self->fn(borrow(strong), args...);
    }
    static void release(gpointer data, GClosure*) { delete static_cast<Binding*>(data); }
  };
};
template <class C, class R, class Owner, class... Args>
struct HandlerShape<R (C::*)(Owner, Args...)> : HandlerShape<R (C::*)(Owner, Args...) const> {};

// A lambda's shape is that of its call operator; a plain function's that of
// the same call operator taken over the function's parameters.
struct PlainFunction;
template <class F>
struct ShapeSelect {
  using type = HandlerShape<decltype(&F::operator())>;
};
template <class R, class Owner, class... Args>
struct ShapeSelect<R (*)(Owner, Args...)> {
  using type = HandlerShape<R (PlainFunction::*)(Owner, Args...) const>;
};
template <class F>
using ShapeOf = typename ShapeSelect<std::decay_t<F>>::type;

}  // namespace detail

// Connects `fn` to `signal` of `instance`; `owner` is a shared record, a
// GObject pointer, or a weak form of either. Returns the handler id.
template <class Owner, class F>
gulong connect(gpointer instance, const char* signal, const Owner& owner, F&& fn,
               GConnectFlags flags = GConnectFlags(0)) {
  using Weak = std::decay_t<decltype(weak_of(owner))>;
  using Binding = typename detail::ShapeOf<F>::template Binding<Weak, std::decay_t<F>>;
  auto* binding = new Binding{weak_of(owner), std::forward<F>(fn)};
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(&Binding::call),
                               binding, &Binding::release, flags);
}

// Adds `action` (the caller's reference is taken over) to `map`, its
// "activate" running `fn` while the owner lives. `fn` takes the owner, and
// optionally the action and its parameter: fn(owner), fn(owner, GVariant*)
// or fn(owner, GSimpleAction*, GVariant*). Returns the action, owned by map.
template <class Owner, class F>
GSimpleAction* add_action(GActionMap* map, GSimpleAction* action, const Owner& owner, F fn) {
  using Strong = decltype(borrow(lock_owner(weak_of(owner))));
  connect(action, "activate", owner,
          [fn = std::move(fn)](Strong o, GSimpleAction* a, GVariant* parameter) {
            if constexpr (std::is_invocable_v<const F&, Strong, GSimpleAction*, GVariant*>) {
              fn(o, a, parameter);
            } else if constexpr (std::is_invocable_v<const F&, Strong, GVariant*>) {
              fn(o, parameter);
            } else {
              fn(o);
            }
          });
  g_action_map_add_action(map, G_ACTION(action));
  g_object_unref(action);
  return action;
}

// The same for a plain action of that name and parameter type.
template <class Owner, class F>
GSimpleAction* add_action(GActionMap* map, const char* name, const Owner& owner, F fn,
                          const GVariantType* parameter = nullptr) {
  return add_action(map, g_simple_action_new(name, parameter), owner, std::move(fn));
}

// Runs `fn(owner, widget)` on the widget's frames while the owner lives,
// until it returns G_SOURCE_REMOVE (or the owner is gone).
template <class Owner, class F>
guint add_tick_callback(GtkWidget* widget, const Owner& owner, F fn) {
  using Weak = std::decay_t<decltype(weak_of(owner))>;
  struct Tick {
    Weak owner;
    F fn;
  };
  return gtk_widget_add_tick_callback(
      widget,
      [](GtkWidget* w, GdkFrameClock*, gpointer data) -> gboolean {
        auto* tick = static_cast<Tick*>(data);
        auto strong = lock_owner(tick->owner);
        if (!strong) return G_SOURCE_REMOVE;
        return tick->fn(borrow(strong), w);
      },
      new Tick{weak_of(owner), std::move(fn)},
      [](gpointer data) { delete static_cast<Tick*>(data); });
}

namespace detail {

// One run of `fn(owner)` from a main-loop source, if the owner still lives.
template <class Weak, class F>
struct Once {
  Weak owner;
  F fn;
  static gboolean run(gpointer data) {
    auto* once = static_cast<Once*>(data);
    if (auto strong = lock_owner(once->owner)) once->fn(borrow(strong));
    return G_SOURCE_REMOVE;
  }
  static void release(gpointer data) { delete static_cast<Once*>(data); }
};

}  // namespace detail

// Runs `fn(owner)` once on an idle of that priority, if the owner still
// lives then.
template <class Owner, class F>
guint add_idle(int priority, const Owner& owner, F fn) {
  using Once = detail::Once<std::decay_t<decltype(weak_of(owner))>, F>;
  return g_idle_add_full(priority, &Once::run, new Once{weak_of(owner), std::move(fn)},
                         &Once::release);
}

// Runs `fn(owner)` once after `delay`, if the owner still lives then.
template <class Owner, class F>
guint add_timeout(std::chrono::milliseconds delay, const Owner& owner, F fn) {
  using Once = detail::Once<std::decay_t<decltype(weak_of(owner))>, F>;
  return g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), &Once::run,
                            new Once{weak_of(owner), std::move(fn)}, &Once::release);
}

}  // namespace zv::ui
