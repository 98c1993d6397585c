// The devices window.
