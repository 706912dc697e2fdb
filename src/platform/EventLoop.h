#pragma once
// Letting the event queue run from inside a loop that must wait on it.

namespace quillax {

/// Lets the event queue run once, waiting at most 10 ms for something to happen: a loop that
/// only waits then neither spins a core nor keeps the window from repainting.
void YieldOnce();

} // namespace quillax
