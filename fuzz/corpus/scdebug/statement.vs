pr("from a file");
