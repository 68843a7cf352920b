# The LV2 ports in Turtle, for zerophase.ttl: zp_lv2_ports(VAR PORT...) sets
# VAR to the lv2:port list of the ports named, indexed in the order given, as
# plugin_instance.h lists them. Port names: in, out (mono audio), in_l, in_r,
# out_l, out_r (stereo audio), bypass, latency, latency_any (a latency that
# may depend on the rate: no maximum), noise_shaping, attenuation_limit,
# strength. The denoise controls' ranges and defaults come from zerophase.h.

file(STRINGS ${PROJECT_SOURCE_DIR}/capi/zerophase.h zp_header_defines
     REGEX "^#define ZP_(DEFAULT|MIN|MAX)_(ATTENUATION_LIMIT_DB|STRENGTH) ")
foreach(line IN LISTS zp_header_defines)
  string(REGEX MATCH "^#define (ZP_[A-Z_]+) ([-0-9.]+)" _ "${line}")
  set(${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()

function(zp_lv2_audio_port var index direction symbol name)
  set(${var} "[
        a lv2:AudioPort , lv2:${direction} ;
        lv2:index ${index} ;
        lv2:symbol \"${symbol}\" ;
        lv2:name \"${name}\"
    ]" PARENT_SCOPE)
endfunction()

# A control input with its default, lowest and highest value, and the port
# property given after them (lv2:toggled: a switch, on above zero), if any.
function(zp_lv2_control_port var index symbol name comment default minimum maximum)
  set(property "")
  if(ARGC GREATER 8)
    set(property "\n        lv2:portProperty ${ARGV8} ;")
  endif()
  set(${var} "[
        a lv2:ControlPort , lv2:InputPort ;
        lv2:index ${index} ;
        lv2:symbol \"${symbol}\" ;
        lv2:name \"${name}\" ;
        rdfs:comment \"${comment}\" ;${property}
        lv2:default ${default} ;
        lv2:minimum ${minimum} ;
        lv2:maximum ${maximum}
    ]" PARENT_SCOPE)
endfunction()

# The audio ports: direction and name by symbol.
set(zp_lv2_audio_in InputPort "Input")
set(zp_lv2_audio_out OutputPort "Output")
set(zp_lv2_audio_in_l InputPort "Input L")
set(zp_lv2_audio_in_r InputPort "Input R")
set(zp_lv2_audio_out_l OutputPort "Output L")
set(zp_lv2_audio_out_r OutputPort "Output R")

function(zp_lv2_ports var)
  set(ports "")
  set(index 0)
  foreach(port IN LISTS ARGN)
    if(DEFINED zp_lv2_audio_${port})
      list(GET zp_lv2_audio_${port} 0 direction)
      list(GET zp_lv2_audio_${port} 1 name)
      zp_lv2_audio_port(text ${index} ${direction} ${port} "${name}")
    elseif(port STREQUAL "bypass")
      zp_lv2_control_port(text ${index} bypass "Bypass"
        "On: the input exactly, as late as the processed signal, so switching stays aligned; each switch fades over 5 ms."
        0 0 1 lv2:toggled)
    elseif(port STREQUAL "latency" OR port STREQUAL "latency_any")
      set(maximum "")
      if(port STREQUAL "latency")
        set(maximum " ;\n        lv2:maximum ${ZP_LATENCY_SAMPLES}")
      endif()
      set(text "[
        a lv2:ControlPort , lv2:OutputPort ;
        lv2:index ${index} ;
        lv2:symbol \"latency\" ;
        lv2:name \"Latency\" ;
        rdfs:comment \"The delay of the output behind the input, in samples.\" ;
        lv2:designation lv2:latency ;
        lv2:portProperty lv2:reportsLatency , lv2:integer ;
        lv2:minimum 0${maximum}
    ]")
    elseif(port STREQUAL "noise_shaping")
      zp_lv2_control_port(text ${index} noise_shaping "Noise shaping"
        "On: the subtraction follows a running estimate of the noise's spectrum, for coloured noise (pink, brown, rumble)."
        0 0 1 lv2:toggled)
    elseif(port STREQUAL "attenuation_limit")
      zp_lv2_control_port(text ${index} attenuation_limit "Attenuation limit (dB)"
        "The most the suppressor takes away from any part of the spectrum; 0 takes nothing away."
        ${ZP_DEFAULT_ATTENUATION_LIMIT_DB} ${ZP_MIN_ATTENUATION_LIMIT_DB} ${ZP_MAX_ATTENUATION_LIMIT_DB})
    elseif(port STREQUAL "strength")
      zp_lv2_control_port(text ${index} strength "Strength"
        "How hard the suppressor works: 0 the rule alone, 1 the default, 2 more removal at some cost to speech."
        ${ZP_DEFAULT_STRENGTH} ${ZP_MIN_STRENGTH} ${ZP_MAX_STRENGTH})
    else()
      message(FATAL_ERROR "zp_lv2_ports: no port ${port}")
    endif()
    if(index EQUAL 0)
      string(APPEND ports "    lv2:port ${text}")
    else()
      string(APPEND ports " , ${text}")
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${var} "${ports} ." PARENT_SCOPE)
endfunction()
