#pragma once

// The console's pictures, drawn at run time so they stay sharp at any scale.
// Every picture has a light fill and a dark outline, so it reads on light and on
// dark themes alike.

#include <QIcon>
#include <QList>
#include <QPixmap>

// The 17 images of the main window's image list, by index: row states 0 (offline,
// clipboard with red tick), 2 (in progress, green arrow), 4 (failed, warning
// sign), 6 (update available, document with globe), 15 (waiting, empty
// clipboard), 16 (up to date, clipboard with green tick); action images 3 globe,
// 5 cross, 7 document with blue tick, 8 document, 11 window with tick, 13 help
// book, 14 speech bubble. 1, 9, 10 and 12 are unused and empty.
QList<QIcon> makeImageList();

// The application's icon (a box with a circular arrow).
QIcon applicationIcon();

// The same picture, large: the about box and the check dialog show it.
QPixmap productPicture(int size);
