#pragma once
// Drives Acme Invest through the whole partner flow with its own widgets, the
// way a person would: waits for the card to check, changes the holdings,
// taps "Get loan", lets the journey run, opens "Your loan", refreshes and
// closes it. Prints each step and saves a screenshot of each screen.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "options.hpp"

namespace acme {

class AcmeApp;

class SelfDrive {
 public:
  SelfDrive(AcmeApp& app, const Options& options);
  ~SelfDrive();
  void start();

 private:
  struct Step {
    std::string what;
    std::function<bool()> ready;   // polled until true
    std::function<void()> then;    // runs once ready
    int timeoutMs = 60000;
  };
  void add(std::string what, std::function<bool()> ready, std::function<void()> then, int timeoutMs = 60000);
  void after(int ms, std::function<void()> then);
  void poll();
  void watchCard();
  void fail(const std::string& why);
  void finish();
  // Saves `window` (the app's when null); false when it cannot be drawn yet.
  bool shot(const std::string& name, GtkWindow* window = nullptr, bool lastTry = true);
  void shotLater(const std::string& name, int ms, bool topmost);
  // Saves the topmost window in the first frame it paints that shows `text`
  // (or, should that never come, after 120 frames).
  void shotWhenShown(const std::string& name, const std::string& text);
  bool click(GtkWidget* root, const std::string& label, const char* icon = nullptr);
  GtkWindow* topScreen() const;
  void planFullFlow();
  void planResume();

  AcmeApp& app_;
  Options options_;
  std::string shotDir_;
  int shots_ = 0;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  gint64 stepStarted_ = 0;
  gint64 started_ = 0;
  guint pollSource_ = 0;
  std::string cardState_;
  std::vector<std::string> cardStates_;
  std::string lastLimit_;
  gint64 waitUntil_ = 0;
  bool done_ = false;
  int stepChanges_ = 0;
  int checksBefore_ = 0;
};

}  // namespace acme
