# The test programs left out of the Windows build, each with its reason. tests/windows/left_out.sh
# prints this list after a run under Wine, and fails the run if one of the programs that must run
# on Windows is among them.
set(zoviz_left_out_file "${PROJECT_BINARY_DIR}/tests-left-out.txt")
file(WRITE "${zoviz_left_out_file}" "")

set(pty "needs a pseudo-terminal as the device end of a serial port (openpty), which Windows lacks")
set(unplug "unplugs and plugs back the simulator's pseudo-terminal, which Windows lacks")
set(signals "sends POSIX signals (kill, SIGINT, SIGTERM) to processes")
set(cli_line "runs zoviz-cli against the simulator's pseudo-terminal and its device end; under Wine, wine_cli_tcp_test runs the same commands through a network line")

set(zoviz_left_out_test_serial_manager "${pty}")
set(zoviz_left_out_test_periodic_port_scan "stands in for device nodes by renaming files over each other and by symbolic links (POSIX)")
set(zoviz_left_out_test_scanning_enumerator "stands in for device nodes by renaming files over each other and by symbolic links (POSIX)")
set(zoviz_left_out_test_serial_line "${pty}")
set(zoviz_left_out_test_port_open_failure "reads Linux's answers for device nodes (/dev names, modes, lock files)")
set(zoviz_left_out_test_low_latency_mode "${pty}")
set(zoviz_left_out_test_port_return_watch "${unplug}")
set(zoviz_left_out_test_console_log "${pty} (a terminal's colours)")
set(zoviz_left_out_test_signal_watcher "${signals}")
set(zoviz_left_out_periodic_exchange_test "${signals}; ${unplug}")
set(zoviz_left_out_sim_fault_test "${unplug}")
set(zoviz_left_out_sim_link_test "${pty} (its raw mode, termios)")
set(zoviz_left_out_sim_process_test "runs zoviz-sim on a pseudo-terminal as another process")
set(zoviz_left_out_sim_command_line_test "${unplug}")
foreach(test cli_version_test cli_upgrade_test cli_station_test cli_params_test cli_exchange_test cli_enc_test cli_claim_test)
  set(zoviz_left_out_${test} "${cli_line}")
endforeach()
set(zoviz_left_out_cli_signal_test "${signals}")
set(zoviz_left_out_cli_early_signal_test "${signals}")
set(zoviz_left_out_cli_enc_memory_test "limits the address space of zoviz-cli (setrlimit), which Windows lacks")
set(zoviz_left_out_test_e2e_window_link "${pty}; changes a device node's modes")
set(zoviz_left_out_test_e2e_hot_plug "${unplug}")
set(zoviz_left_out_test_e2e_window_signal "${signals}; ${pty}")
set(zoviz_left_out_test_e2e_decryption_kill "reads a process's memory from /proc and kills it with a POSIX signal")
set(zoviz_left_out_test_e2e_port_scan "${unplug}; udev")
set(zoviz_left_out_test_e2e_live_data "${unplug}")
set(zoviz_left_out_test_e2e_parameter_files "${pty}; named pipes (mkfifo)")
set(zoviz_left_out_test_window_startup "${signals}; named pipes (mkfifo)")
set(zoviz_left_out_test_window_language "measures every text against its widget in the system's fonts; Wine lacks Windows' own (Segoe UI, Microsoft YaHei), so the widths would say nothing of Windows (wine_window_language_test checks the language rule there)")

# What must run on Windows: the protocol, the firmware files and the upgrade engine, the files and
# settings seams, the parameter rules, the command line's usage table.
set(zoviz_windows_required_tests
  protocol_CrcTest protocol_WireBytesTest protocol_PayloadTest protocol_FrameExtractorTest
  protocol_ReceiveBufferTest protocol_ReceiveStreamPropertyTest protocol_FrameDispatcherTest
  protocol_SerialCommunicationTest protocol_ReplyTextTest protocol_ParameterRulesTest
  firmware_aes_cipher_test firmware_enc_file_format_test firmware_decrypt_test firmware_encrypt_test
  firmware_private_image_test firmware_unnamed_file_test firmware_image_test upgrade_driver_test
  files_output_file_test files_input_file_test files_path_text_test files_native_file_test
  files_csv_text_test files_saved_text_test files_number_text_test station_flash_plan_test station_images_test
  station_watch_rule_test station_hands_free_test cli_watch_test
  settings_parameter_file_test settings_location_test settings_file_test
  cli_usage_test)
string(REPLACE ";" "\n" zoviz_required_lines "${zoviz_windows_required_tests}")
file(WRITE "${PROJECT_BINARY_DIR}/tests-required.txt" "${zoviz_required_lines}\n")
