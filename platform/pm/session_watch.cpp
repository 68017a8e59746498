#include "platform/pm/session_watch.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <utility>

namespace pm {
namespace {

// Where the system gives no descriptor for the process, how often it is asked instead.
constexpr int kPollIntervalMs = 200;

class Watcher final : public QObject {
 public:
  Watcher(PID process, SessionEnded ended)
      : QObject(QCoreApplication::instance()),
        watch_(process),
        ended_(std::move(ended)),
        since_(std::chrono::steady_clock::now()) {
    if (watch_.Descriptor() >= 0) {
      notifier_ =
          std::make_unique<QSocketNotifier>(watch_.Descriptor(), QSocketNotifier::Read, this);
      connect(notifier_.get(), &QSocketNotifier::activated, this, &Watcher::Check);
    } else {
      timer_ = std::make_unique<QTimer>(this);
      connect(timer_.get(), &QTimer::timeout, this, &Watcher::Check);
      timer_->start(kPollIntervalMs);
    }
  }

 private:
  void Check() {
    const tessik::SessionEnd end = watch_.Poll();
    if (end == tessik::SessionEnd::kRunning)
      return;
    // Quiet before the call: it may wait in a message box, while the loop runs on.
    notifier_.reset();
    timer_.reset();
    const auto after = std::chrono::steady_clock::now() - since_;
    SessionEnded ended = std::move(ended_);
    deleteLater();
    if (ended)
      ended(end, after);
  }

  tessik::SessionWatch watch_;
  SessionEnded ended_;
  std::chrono::steady_clock::time_point since_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace

void WatchSession(PID process, SessionEnded ended) {
  // Owned by the application, which deletes it when it has seen the end.
  new Watcher(process, std::move(ended));
}

}  // namespace pm
