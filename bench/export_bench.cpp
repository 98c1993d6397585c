// The device export benchmark (built with the import benchmark into
// bench_import_export); its benchmarks come with the export writer.
