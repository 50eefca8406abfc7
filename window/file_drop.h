// Lets a path box take a file dropped from a file manager: the drop carries
// the file's file:// address, and the box gets its plain local path in place
// of what it held. Other drops (text dragged from elsewhere) and typing are
// left to the box.
#pragma once

#include <QLineEdit>

void AcceptFileDrops(QLineEdit* box);
