#pragma once

// The console's pictures, drawn at run time so they stay sharp at any scale.
// Every picture has a light fill and a dark outline, so it reads on light and on
// dark themes alike.

#include <QIcon>
#include <QList>
#include <QPixmap>

// Indexes into the main window's image list: row states (offline, in progress,
// failed, update available, waiting, up to date) and action images. ciNone: no
// picture.
enum TConsoleImage : int {
    ciNone = -1,
    ciOffline = 0,       // clipboard with red tick
    ciWorking = 2,       // green arrow
    ciGlobe = 3,         // Install all Updates
    ciFailed = 4,        // warning sign
    ciCross = 5,         // Exit
    ciUpdate = 6,        // document with globe; also Install...
    ciCheckDocument = 7, // document with blue tick: Check...
    ciDocument = 8,      // Create Index Xml...
    ciSkipped = 9,       // document with a grey skip mark: the offered version is skipped
    ciPinned = 10,       // pin: kept out of Install all
    ciWindowTick = 11,   // window with tick: Check all Products
    ciHelpBook = 13,     // Help...
    ciSpeechBubble = 14, // About
    ciWaiting = 15,      // empty clipboard
    ciUpToDate = 16,     // clipboard with green tick
};

// The 17 images of the main window's image list, by TConsoleImage; 1 and 12 are
// unused and empty.
QList<QIcon> makeImageList();

// The application's icon (a box with a circular arrow).
QIcon applicationIcon();

// The same picture, large: the about box and the check dialog show it.
QPixmap productPicture(int size);
