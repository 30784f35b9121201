#pragma once
// A drop-down (QComboBox) as a screen reader meets it: the toolkit's own interface for it (its
// list and, when editable, its text field as children; its current text; Press and ShowMenu
// open the list), and besides, like every other control, the SetFocus action. That action is
// how a screen reader's focus request arrives (AT-SPI's grabFocus, Orca's "focus this"): the
// toolkit's drop-down offers only its list's actions, so it was the one kind of control a
// screen reader could not move the keyboard focus to.
namespace kelvoranth {

// From now on every drop-down of the program answers a screen reader through this interface.
void offerFocusOnDropDowns();

} // namespace kelvoranth
