function tile = tile_of_plan(entry, vertices, corner_class, normals, areas, dot_thresh, max_dist)
% The tile struct of FLOODSUM_TILES for one entry of a floodsum_tile_plan
% plan: the entry's indices as doubles, and the tile's columns of the mesh
% in the classes the caller holds them in. The triangles stay int32, or
% take the caller's CORNER_CLASS where that is narrower: no position in a
% tile exceeds the caller's own value for the same vertex, since a tile's
% vertices are an ascending subset of the mesh's.
  ids = entry.vertex_ids;
  tile.vertex_ids = double(ids);
  tile.seeds = double(entry.seeds);
  tile.vertices = vertices(:, ids);
  tile.triangles = entry.triangles;
  if any(strcmp(corner_class, {'int8', 'uint8', 'int16', 'uint16'}))
    tile.triangles = cast(tile.triangles, corner_class);
  end
  tile.normals = normals(:, ids);
  tile.areas = reshape(areas(ids), 1, []);
  tile.dot_thresh = dot_thresh(1);
  tile.max_dist = max_dist(1);
end
