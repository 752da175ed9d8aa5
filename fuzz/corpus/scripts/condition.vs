// bool, int hp
hp > 0 && hp < 100
