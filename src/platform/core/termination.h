#pragma once
// The request to end the program as closing it does, made by SIGTERM, SIGINT or SIGHUP. The
// signal handler sets it; start-up, the message boxes and the main loop read it, so that a
// signal that comes while start-up waits on a question is not forgotten once the question has
// gone: nothing more is asked and the program does not go on to run.
namespace vantrel {

// Safe to call from a signal handler.
void RequestTermination() noexcept;
bool TerminationRequested() noexcept;
// Forgets the request: a new run in the same process (the tests run the program many times).
void ClearTerminationRequest() noexcept;

} // namespace vantrel
