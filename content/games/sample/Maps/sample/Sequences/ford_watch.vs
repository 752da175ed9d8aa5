EnvWriteString("/Ford/Watch", "posted");
Sleep(2000);
