ptype sensor_t
ptype fw_flags_t
ptype fw_word_t
ptype fw_mode_t
ptype fw_reducer_t
print sizeof(sensor_t)
print sizeof(fw_flags_t)
print sensors
print sensors[1].name
print sensors[2].flags
print matrix
print *active_sensor
print active_sensor->next->name
print current_mode
print banner
whatis history
whatis compute_run
info line compute_run
info line factorial
info address sensors
info address end_loop
list compute_run
info macro FW_SCALE
macro expand FW_SCALE(sensors[0].gain)
