// The user's input held back while the program waits in a loop of its own
// (a read of the clipboard: the owner sends a long text in many pieces,
// each answered by a turn of the main loop). The keys, clicks, scrolls and
// closes given meanwhile are kept, in their order, and handled once the
// wait is over, as if they had come after it: a paste lands in the cell
// the Ctrl+V was pressed in, a key pressed after it acts on the grid as
// the paste left it, a second paste does not start inside the first, and
// a close asks about the edits with the paste among them. Everything else
// (repaints, the clipboard's own traffic) goes on.
//
// State kept here (held_input.cpp): how deep holds nest, and the events
// held so far.
#ifndef GRIDORA_HELD_INPUT_H
#define GRIDORA_HELD_INPUT_H

void hold_input_begin();
void hold_input_end();

// The same as a scope.
struct HeldInput {
  HeldInput() { hold_input_begin(); }
  ~HeldInput() { hold_input_end(); }
  HeldInput(const HeldInput &) = delete;
  HeldInput &operator=(const HeldInput &) = delete;
};

#endif
