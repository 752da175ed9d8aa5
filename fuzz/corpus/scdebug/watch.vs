return "from a file";
