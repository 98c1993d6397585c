// The list model adapter of the devices window.
