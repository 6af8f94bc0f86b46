# Placeholder for the esxcli plugin descriptor target: writes a small well-formed stand-in
# at ${CMAKE_BINARY_DIR}/korvel.xml, so that the VIB can be built and checked until the
# descriptor is generated from the command table. Delete this file (and its include) then.
set(KORVEL_PLACEHOLDER_XML [==[<?xml version="1.0"?>
<plugin xmlns="http://www.vmware.com/Products/ESX/5.0/esxcli/">
  <version>1.0.0</version>
  <namespaces>
    <namespace path="korvel">
      <description>Vorka network adapters</description>
    </namespace>
    <namespace path="korvel.fec">
      <description>Forward error correction of a port</description>
    </namespace>
  </namespaces>
  <commands>
    <command path="korvel.fec.get">
      <description>Show the requested and the active FEC mode of a port</description>
      <input-spec>
        <parameter name="vmnic" shortname="n" type="string" required="true">
          <description>The vmnic name of the port, for example vmnic0</description>
        </parameter>
      </input-spec>
      <output-spec>
        <string/>
      </output-spec>
      <format-parameters>
        <formatter>simple</formatter>
      </format-parameters>
      <execute>/opt/vorka/bin/korvelcli esxcli korvel.fec.get -n '$val{vmnic}'</execute>
    </command>
  </commands>
</plugin>
]==])
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/descriptor-placeholder/korvel.xml
  CONTENT "${KORVEL_PLACEHOLDER_XML}" @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/korvel.xml
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/descriptor-placeholder/korvel.xml
          ${CMAKE_BINARY_DIR}/korvel.xml
  DEPENDS ${CMAKE_BINARY_DIR}/descriptor-placeholder/korvel.xml
  VERBATIM)
add_custom_target(korvel_descriptor ALL DEPENDS ${CMAKE_BINARY_DIR}/korvel.xml)
