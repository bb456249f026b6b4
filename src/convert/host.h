#pragma once
// What the engine (the window's model) is given of its front end, and the state of a progress
// bar, for the front ends that drive an engine without including the whole of it.
#include <string>
#include <string_view>

namespace convert {

struct ProgressState {
    int max = 100;
    int value = 0;
    std::string text = "数据加载……";
    bool visible = false;
};

// The engine's only way to the outside world.
class Host {
public:
    virtual ~Host() = default;
    // One operation-log line; the message begins with a blank. The host puts the time before it.
    virtual void appendLog(std::string_view message) = 0;
    // Where the window would handle its pending messages. Called often (after every record of an
    // image): a host rate-limits what it really does here.
    virtual void pumpEvents() = 0;
    // About ms milliseconds during which the host keeps handling its events.
    virtual void waitMilliseconds(int ms) = 0;
    // StopRequested: set when the window is asked to close (or the terminal sends SIGINT).
    virtual bool stopRequested() = 0;
    // A message box with an OK button and the application title as caption.
    virtual void showMessage(std::string_view text) = 0;
    // Parts of the state changed (a bit set of Change).
    virtual void changed(unsigned changes) { (void)changes; }
};

}  // namespace convert
