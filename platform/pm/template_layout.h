// Laying a dialog out as its template has it. Positions and sizes in a template are in
// dialog units with the origin at the lower-left corner of the parent; on screen they are
// pixels from the upper-left corner, measured by the frame's font and by what the style
// draws the controls with, so that every control holds what it shows, in every style and
// at every scale, and none lies over another.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

#include "platform/pm/pm_resources.h"

class QLabel;
class QScreen;
class QWidget;

namespace pm {

// Dialog units to pixels: a quarter of the font's average character width across, an
// eighth of its line height up; more where the style's controls need more.
struct DialogUnits {
  double x;
  double y;
};

class ListGrowth;

// The layout of one dialog, made item by item in template order as the dialog is built.
class TemplateLayout {
 public:
  // Sizes the frame by its font and places it on the desktop, kept on the screen.
  TemplateLayout(QWidget& frame, const DLGTITEM& frameItem);

  // Takes the control of the next item and gives it its name for assistive tools, its
  // place in the tab order, its focus policy and its visibility; Arrange places it.
  void PlaceControl(const DLGTITEM& item, QWidget& control);
  // Once every control is made: the dialog unit is chosen so that every control holds what
  // the style draws it with, the frame is sized and every control placed, none over another.
  // A dialog with a list gives it the room the window gains (or, on a small screen, lacks).
  void Arrange();
  // The first control on the tab round, or nullptr.
  QWidget* FirstTabStop() const { return firstTabStop_; }

  // Once the dialog procedure has set the title: the frame is widened until its title fits
  // on its title bar, and is never made smaller than it is then.
  void FitTitle();
  // Once the frame shows: the whole window, frame and title bar included, is moved (and on a
  // screen too small for it, made smaller) to lie in the screen's available area, also once
  // the window manager has put its decoration around it.
  void KeepOnScreen();

 private:
  struct Placed {
    const DLGTITEM* item;
    QWidget* control;
  };

  DialogUnits FittingUnits() const;

  QWidget& frame_;
  const DLGTITEM& frameItem_;
  const QScreen* screen_;
  DialogUnits units_;
  std::vector<Placed> placed_;
  ListGrowth* growth_ = nullptr;  // owned by the frame
  QWidget* previousTabStop_ = nullptr;
  QWidget* firstTabStop_ = nullptr;
  QString previousLabel_;  // the text of the last label, which names a control without text
  QLabel* labelJustBefore_ = nullptr;
};

}  // namespace pm
