#pragma once
// Enter presses the focused button on every screen, as it does in a dialog.
//
// Outside a QDialog a QPushButton answers only Space, and a tool button or a tile never
// answers Enter: a cashier tabbing to "SATIŞ YAP" pressed Enter and nothing happened.
// Installed once for the application (after QApplication exists, owned by it). A button
// that already takes Enter itself (an auto-default or default push button) is left to do
// so; a key that another filter took first (a scanner's Enter) never gets here.
namespace enter_key {
void install();
}
