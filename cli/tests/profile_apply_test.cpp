// filled by its command's tests
