EnvWriteInt("/Ford/TalkReady", 1);
