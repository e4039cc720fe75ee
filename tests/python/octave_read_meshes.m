function octave_read_meshes(list_file)
%OCTAVE_READ_MESHES  floodsum_read_mesh in Octave on the files the Python tests wrote.
%   OCTAVE_READ_MESHES(LIST_FILE) reads each file named on a line of
%   LIST_FILE with floodsum_read_mesh and writes beside it FILE.out: the
%   line "<class of vertices> <class of triangles>", then the vertices and
%   the triangles as little-endian bytes of their classes (double, int32),
%   column-major; or, when the read fails, the lines "error <identifier>"
%   and its message.
  names = strsplit(strtrim(fileread(list_file)), "\n");
  for k = 1:numel(names)
    fid = fopen([names{k} '.out'], 'w', 'ieee-le');
    try
      [vertices, triangles] = floodsum_read_mesh(names{k});
      fprintf(fid, '%s %s\n', class(vertices), class(triangles));
      fwrite(fid, vertices, class(vertices));
      fwrite(fid, triangles, class(triangles));
    catch err
      fprintf(fid, 'error %s\n%s', err.identifier, err.message);
    end
    fclose(fid);
  end
end
