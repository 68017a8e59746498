// Drives the real main dialog offscreen through one search and reports how long it took to
// show the first line of the list and to reach "### Search Completed ###" with every line in
// the view, how long a line and a status text waited at most from their arrival to the paint
// that showed them, its peak memory, how long scrolling to the last line and back to the
// first takes, and how long the line menu's Copy All Results takes (the peak is taken before
// the copy, which holds the text twice).
//
//   tessik-dialog-bench [-c] [-s] [-a] [-f] [-n] SEARCH-STRING FILE-SPEC
//
// Prints one line of key=value pairs.
#include <sys/resource.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/pm/paced_repaint.h"
#include "platform/pm/pm.h"
#include "platform/pm/pm_resources.h"
#include "platform/pm/pm_trace.h"
#include "platform/pm/pm_window.h"
#include "platform/pm/result_list.h"
#include "resources/module_resources.h"
#include "resources/tessik.h"
#include "search/search_state.h"
#include "shell/main_dialog.h"

namespace {

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lets the window catch up with everything queued, and paints the list now.
void Settle(QAbstractItemView* view) {
  pm::CommitLists();
  QCoreApplication::processEvents();
  view->viewport()->repaint();
}

// How long what the search shows waits to be painted: from the arrival of the oldest line
// (or status text) not yet on screen to the paint of the list (or status field) that shows
// it. Arrivals are seen through the layer's call trace: a line arrives with the WinSendMsg
// that appends it, a status text with its WinSetDlgItemText. The clock is read only for the
// first arrival after a paint, so that watching costs the search next to nothing.
class PaintDelays final : public QObject {
 public:
  PaintDelays(pm::ResultListModel& model, QWidget& listViewport, pm::Window& status)
      : model_(model), status_(status) {
    listViewport.installEventFilter(this);
    listViewport_ = &listViewport;
    status.widget->installEventFilter(this);
  }

  static void Trace(const char* call, void* context) {
    auto& delays = *static_cast<PaintDelays*>(context);
    if (std::strcmp(call, "WinSendMsg") == 0) {
      // A call that appended nothing (the command itself, emptying the list) moves the
      // arrival on to the next one.
      if (!delays.linePending_ || delays.model_.Count() == delays.countAtArrival_) {
        delays.linePending_ = true;
        delays.lineArrival_ = std::chrono::steady_clock::now();
        delays.countAtArrival_ = delays.model_.Count();
      }
    } else if (std::strcmp(call, "WinSetDlgItemText") == 0 && !delays.statusPending_) {
      delays.statusPending_ = true;
      delays.statusArrival_ = std::chrono::steady_clock::now();
    }
  }

  double LineMaxMs() const { return lineMax_ * 1e3; }
  double StatusMaxMs() const { return statusMax_ * 1e3; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint)
      return false;
    if (watched == listViewport_ && linePending_ && model_.rowCount() > countAtArrival_) {
      lineMax_ = std::max(lineMax_, Since(lineArrival_));
      linePending_ = false;
    } else if (watched == status_.widget && statusPending_ && !status_.textPending) {
      statusMax_ = std::max(statusMax_, Since(statusArrival_));
      statusPending_ = false;
    }
    return false;
  }

 private:
  pm::ResultListModel& model_;
  pm::Window& status_;
  QWidget* listViewport_ = nullptr;
  bool linePending_ = false;
  int countAtArrival_ = 0;
  std::chrono::steady_clock::time_point lineArrival_;
  bool statusPending_ = false;
  std::chrono::steady_clock::time_point statusArrival_;
  double lineMax_ = 0;
  double statusMax_ = 0;
};

constexpr char kUsage[] = "usage: tessik-dialog-bench [-csafn] SEARCH-STRING FILE-SPEC\n";
// The option letters, each the check box it ticks.
constexpr char kOptionLetters[] = "csafn";
constexpr int kOptionBoxes[] = {IDC_CASE_SENSITIVE, IDC_SUBDIRECTORIES, IDC_ABSOLUTE,
                                IDC_FILE_NAMES_ONLY, IDC_LINE_NUMBERS};
constexpr int kOptionCount = 5;

// Reads the options into `options`; the index of the first operand, or -1 after a usage
// error.
int ReadOptions(int argc, char** argv, int (&options)[kOptionCount]) {
  int at = 1;
  for (; at < argc && argv[at][0] == '-' && argv[at][1] != '\0'; ++at) {
    for (const char* letter = argv[at] + 1; *letter != '\0'; ++letter) {
      const char* found = std::strchr(kOptionLetters, *letter);
      if (found == nullptr) {
        std::fputs(kUsage, stderr);
        return -1;
      }
      options[found - kOptionLetters] = 1;
    }
  }
  if (argc - at != 2) {
    std::fputs(kUsage, stderr);
    return -1;
  }
  return at;
}

// Presses Search, with the call trace reporting to `delays`, and waits until the search has
// ended and every line is in the view.
void RunSearch(HWND dialog, QAbstractItemView* view, PaintDelays& delays) {
  const pm::ScopedCallTrace trace(&PaintDelays::Trace, &delays);
  WinSendMsg(dialog, WM_COMMAND, MPFROMSHORT(IDB_SEARCH), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
  Settle(view);
}

// How long scrolling to the last line and back to the first takes, and whether each then
// shows.
struct ScrollFigures {
  double toEnd = 0;
  double toStart = 0;
  bool lastShown = false;
  bool firstShown = false;
};

ScrollFigures ScrollThrough(QAbstractItemView* view, const pm::ResultListModel& model, int lines) {
  ScrollFigures figures;
  const auto endStart = std::chrono::steady_clock::now();
  view->scrollToBottom();
  Settle(view);
  figures.toEnd = Since(endStart);
  figures.lastShown =
      view->viewport()->rect().intersects(view->visualRect(model.index(lines > 0 ? lines - 1 : 0)));
  const auto backStart = std::chrono::steady_clock::now();
  view->scrollToTop();
  Settle(view);
  figures.toStart = Since(backStart);
  figures.firstShown = view->viewport()->rect().intersects(view->visualRect(model.index(0)));
  return figures;
}

// How long the line menu's Copy All Results takes, chosen as a user would, and how many
// bytes it put on the clipboard; -1 seconds when the menu had no such item.
struct CopyFigures {
  double seconds = -1;
  std::size_t copied = 0;
};

CopyFigures CopyAllResults(HWND dialog) {
  CopyFigures figures;
  WinSendMsg(dialog, WM_CONTEXTMENU, MPFROM2SHORT(0, 0), MPFROM2SHORT(FALSE, 0));
  if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
    for (QAction* action : menu->actions()) {
      if (action->text() != QStringLiteral("Copy &All Results"))
        continue;
      menu->close();
      const auto copyStart = std::chrono::steady_clock::now();
      action->trigger();
      figures.seconds = Since(copyStart);
      figures.copied = static_cast<std::size_t>(QApplication::clipboard()->text().toUtf8().size());
    }
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int options[kOptionCount] = {0, 0, 0, 0, 0};
  const int at = ReadOptions(argc, argv, options);
  if (at < 0)
    return 2;

  const auto state = std::make_unique<tessik::SearchState>();
  tessik::searchState = state.get();
  pm::RegisterModuleResources(tessik::kTessikResources);
  const HAB anchorBlock = WinInitialize(0);
  const HMQ queue = WinCreateMsgQueue(anchorBlock, 0);
  const HWND dialog =
      WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, tessik::MainDialogProc, NULLHANDLE, IDD_MAIN, nullptr);
  if (dialog == NULLHANDLE) {
    std::fputs("tessik-dialog-bench: the dialog could not be made\n", stderr);
    return 1;
  }
  tessik::arrowPointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
  tessik::waitPointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
  pm::Window* frame = pm::FindWindow(dialog);
  frame->widget->show();
  pm::Window* list = pm::FindWindow(WinWindowFromID(dialog, IDL_RESULTS));
  auto* view = static_cast<QAbstractItemView*>(list->widget.data());
  Settle(view);

  WinSetDlgItemText(dialog, IDE_SEARCH_STRING, argv[at]);
  WinSetDlgItemText(dialog, IDE_FILE_SPEC, argv[at + 1]);
  for (int i = 0; i < kOptionCount; ++i) {
    WinSendDlgItemMsg(dialog, kOptionBoxes[i], BM_SETCHECK, MPFROMSHORT(options[i]), nullptr);
  }

  const auto searchStart = std::chrono::steady_clock::now();
  // The first line reaches the view when the list announces its first rows.
  double firstLineSeconds = -1;
  QObject::connect(list->model, &QAbstractItemModel::rowsInserted, [&] {
    if (firstLineSeconds < 0)
      firstLineSeconds = Since(searchStart);
  });
  PaintDelays delays(*list->model, *view->viewport(),
                     *pm::FindWindow(WinWindowFromID(dialog, IDE_STATUS)));
  RunSearch(dialog, view, delays);
  const double searchSeconds = Since(searchStart);

  char status[256];
  WinQueryDlgItemText(dialog, IDE_STATUS, sizeof status, status);
  const int lines = list->model->Count();
  std::size_t bytes = 0;
  for (int row = 0; row < lines; ++row)
    bytes += list->model->Line(row).size();
  const ScrollFigures scroll = ScrollThrough(view, *list->model, lines);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const CopyFigures copy = CopyAllResults(dialog);
  std::printf(
      "status=\"%s\" lines=%d bytes=%zu first_line_seconds=%.3f search_seconds=%.3f "
      "line_paint_delay_max_ms=%.1f status_paint_delay_max_ms=%.1f scroll_end_seconds=%.4f "
      "scroll_back_seconds=%.4f last_line_shown=%d first_line_shown=%d "
      "peak_rss_kib=%ld copy_all_seconds=%.3f copied_bytes=%zu\n",
      status, lines, bytes, firstLineSeconds, searchSeconds, delays.LineMaxMs(),
      delays.StatusMaxMs(), scroll.toEnd, scroll.toStart, scroll.lastShown ? 1 : 0,
      scroll.firstShown ? 1 : 0, usage.ru_maxrss, copy.seconds, copy.copied);

  WinDestroyWindow(dialog);
  WinDestroyMsgQueue(queue);
  WinTerminate(anchorBlock);
  return 0;
}
