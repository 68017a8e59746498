// Laying a dialog out as its template has it. Positions and sizes in a template are in
// dialog units with the origin at the lower-left corner of the parent; on screen they are
// pixels from the upper-left corner, measured by the frame's font.
#pragma once

#include <QRect>
#include <QString>

#include "platform/pm/pm_resources.h"

class QLabel;
class QScreen;
class QWidget;

namespace pm {

// Dialog units to pixels: a quarter of the font's average character width across, an
// eighth of its line height up.
struct DialogUnits {
  double x;
  double y;
};

// The layout of one dialog, made item by item in template order as the dialog is built.
class TemplateLayout {
 public:
  // Places the frame: the size of its inside (the window manager adds its decoration), and
  // where it stands on the desktop, kept on the screen.
  TemplateLayout(QWidget& frame, const DLGTITEM& frameItem);

  // Places the control of the next item and gives it its name for assistive tools, its
  // place in the tab order, its focus policy and its visibility.
  void PlaceControl(const DLGTITEM& item, QWidget& control);
  // Once every control is placed: labels that reach into the control below them are drawn
  // over it.
  void RaiseLabels();
  // The first control on the tab round, or nullptr.
  QWidget* FirstTabStop() const { return firstTabStop_; }

  // Once the dialog procedure has set the title: the frame is widened until its title fits
  // on its title bar, and is never made smaller than it is then.
  void FitTitle();
  // Once the frame shows and its decoration is known: the whole window is kept on the screen.
  void KeepOnScreen();

 private:
  QWidget& frame_;
  const DLGTITEM& frameItem_;
  const QScreen* screen_;
  DialogUnits units_;
  QRect outer_;  // the frame's inside as its template places it
  QWidget* previousTabStop_ = nullptr;
  QWidget* firstTabStop_ = nullptr;
  QString previousLabel_;  // the text of the last label, which names a control without text
  QLabel* labelJustBefore_ = nullptr;
};

}  // namespace pm
