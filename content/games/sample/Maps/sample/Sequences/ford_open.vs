EnvWriteString("/Ford/Passage", "open");
