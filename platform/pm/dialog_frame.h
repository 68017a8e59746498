// The window of a dialog's frame, which turns the keyboard and the window system into the
// messages PM would send: Enter presses the focused push button or else the default one,
// Escape sends WM_COMMAND DID_CANCEL, the close button WM_CLOSE, a folder or file dropped
// on an entry field DM_DROP. It draws the focus ring and the default emphasis, opens the
// system menu from the keyboard, and leads F6 into and out of the result list.
#pragma once

#include <QDialog>
#include <QPointer>

#include "platform/pm/pm.h"

class QDropEvent;
class QLineEdit;
class QMimeData;

namespace pm {

class DialogFrame final : public QDialog {
 public:
  // A frame with the decoration its frame-creation flags (FCF_) ask for.
  DialogFrame(QWidget* parent, ULONG frameFlags);

  void SetHandle(HWND handle) { handle_ = handle; }

  // The push button Enter presses just now: the focused one, else the default one; none
  // while the list has the focus (it takes Enter itself).
  HWND EnterTarget() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // The control that has the focus is ringed with a dotted line, drawn on the dialog just
  // outside the control, so that every kind of control shows it alike, whatever the style;
  // the result list's ring is drawn just inside its edges.
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Shift+F10, the Menu key and Alt+Space open the system menu wherever the focus is; in
  // the result list, Shift+F10 and the Menu key ask for the list's own menu instead.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The dotted ring around a control: two pixels outside its rectangle.
  static QRect FocusRing(const QWidget& control);
  // The result list has no tab stop, so F6 (or Shift+F6) leads the keyboard there, to its
  // selected line, else to its first one, which it selects; in the list either key leads
  // back to the control that had the focus before (the first tab stop when none has).
  void SwitchListFocus(bool fromList);
  // Tab in the list, which is no tab stop, goes on to the tab stop that follows it in the
  // template (Shift+Tab back to the one before it), as from any other control.
  void TabFromList(const QWidget& list, bool forward);
  // The default emphasis is drawn on the push button Enter would press.
  void ShowDefaultEmphasis();
  // An entry field takes one local file or folder, or text.
  static bool Droppable(const QMimeData& data);
  void DropOnField(QLineEdit& field, QDropEvent& event);
  // Enter presses the push button that has the focus, else the default push button.
  void PressDefault();

  HWND handle_ = NULLHANDLE;
  // The control outside the result list that had the focus last, which F6 leads back to.
  QPointer<QWidget> focusOutsideList_;
};

}  // namespace pm
